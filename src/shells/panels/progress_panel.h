// `Painel_Fazendo_BKP`: the progress panel of the shells. It lies under the button bar across the
// whole width, shows the caption of the running operation in bold on the pale information colour
// and, while a long operation reports its progress, a bar with the share done at its right end.
#pragma once

#include <QFrame>

#include <cstdint>

#include "care/care_view.h"

class QLabel;
class QProgressBar;

namespace shells {

class ProgressPanel : public QFrame {
    Q_OBJECT

public:
    ProgressPanel(QWidget* parent, int height);

    void setCaption(const QString& caption);
    QString caption() const;

    // The height the panel takes when the shell places it; kept until changed again.
    int panelHeight() const { return height_; }
    void setPanelHeight(int pixels);

    // Places the panel at the given top across the given width.
    void place(int top, int width);

    // Shows the progress bar for a new operation, empty; hides it again.
    void startProgress(care::ProgressStyle style);
    void setProgress(std::uint64_t done, std::uint64_t total);
    void endProgress();

private:
    void placeParts();

    QLabel* text_ = nullptr;
    QProgressBar* bar_ = nullptr;
    care::ProgressStyle style_ = care::ProgressStyle::Share;
    int height_;
};

// The text the bar shows for `done` of `total` bytes: the share done, and for the zip also the
// amount read so far ("37 % - 190 de 512 MB").
QString progressText(care::ProgressStyle style, std::uint64_t done, std::uint64_t total);

}  // namespace shells
