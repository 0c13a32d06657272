/*
 * Draws the progress panel: a bold, centred caption on a pale yellow background and, while an
 * operation reports progress, a bar at the right end. place and setPanelHeight set the panel's
 * rectangle and then call placeParts, which splits the width between caption and bar according to
 * whether the bar is shown. The expected order is startProgress, any number of setProgress calls,
 * then endProgress. progressText formats the bar's text from the thousandths and the megabyte
 * counts.
 */
#include "shells/panels/progress_panel.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace shells {
namespace {

// Width of the progress bar at the panel's right end, and its margin.
constexpr int kBarWidth = 230;
constexpr int kMargin = 6;
// The bar works in thousandths, so that files of any size fit its integer range.
constexpr int kBarSteps = 1000;

// Returns thousandths from 0 to 1000; an unknown total of 0 gives 0, and done is capped at total.
// For example, 3 of 8 gives 3000 / 8 = 375.
int permille(std::uint64_t done, std::uint64_t total) {
    if (total == 0) return 0;
    done = std::min(done, total);
    // The integer path is taken only when done × 1000 cannot overflow 64 bits.
    if (done <= UINT64_MAX / kBarSteps) return static_cast<int>(done * kBarSteps / total);
    // Beyond what the product can hold: long double keeps the 64 bits of both sizes.
    return static_cast<int>(static_cast<long double>(done) * kBarSteps / static_cast<long double>(total));
}

// Rounds to the nearest mebibyte by adding half of 2^20 before shifting. For example, 1 572 864
// bytes plus 524 288 is 2 097 152, which gives 2.
QString megabytes(std::uint64_t bytes) { return QString::number((bytes + (1u << 19)) >> 20); }

}  // namespace

QString progressText(care::ProgressStyle style, std::uint64_t done, std::uint64_t total) {
    // Whole percent, truncated: 375 thousandths give "37 %". An unknown total leaves the share
    // empty.
    QString text = total == 0 ? QString() : QString::number(permille(done, total) / 10) + QStringLiteral(" %");
    if (style == care::ProgressStyle::ShareAndBytesRead) {
        // With no known total, only the amount read so far can be shown.
        if (total == 0) return megabytes(done) + QStringLiteral(" MB lidos");
        text += QStringLiteral(" - ") + megabytes(done) + QStringLiteral(" de ") + megabytes(total) + QStringLiteral(" MB");
    }
    return text;
}

ProgressPanel::ProgressPanel(QWidget* parent, int height) : QFrame(parent), height_(height) {
    setObjectName(QStringLiteral("Painel_Fazendo_BKP"));
    // Its caption changes with each copy; the panel keeps one name for a screen reader.
    setAccessibleName(QStringLiteral("Andamento do backup"));
    setAutoFillBackground(true);
    QPalette pale = palette();
    pale.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xE1));
    setPalette(pale);

    text_ = new QLabel(QStringLiteral("Fazendo Backup, aguarde..."), this);
    text_->setObjectName(QStringLiteral("Painel_Fazendo_BKP_Texto"));
    QFont bold = text_->font();
    bold.setBold(true);
    text_->setFont(bold);
    text_->setAlignment(Qt::AlignCenter);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("Painel_Fazendo_BKP_Progresso"));
    bar_->setRange(0, kBarSteps);
    bar_->setTextVisible(true);
    // The bar stays hidden until startProgress, and placeParts then gives the caption the full
    // width.
    bar_->hide();
    hide();
}

void ProgressPanel::setCaption(const QString& caption) { text_->setText(caption); }

QString ProgressPanel::caption() const { return text_->text(); }

void ProgressPanel::setPanelHeight(int pixels) {
    // A negative height is clamped to 0.
    height_ = std::max(0, pixels);
    resize(width(), height_);
    placeParts();
}

void ProgressPanel::place(int top, int width) {
    setGeometry(0, top, width, height_);
    placeParts();
}

void ProgressPanel::placeParts() {
    // isHidden follows the bar's own state; isVisible would report false whenever the panel itself
    // is hidden.
    const bool withBar = !bar_->isHidden();
    // The bar is at most 230 pixels wide or a third of the panel, whichever is smaller: a
    // 600-pixel panel gets a 200-pixel bar.
    const int barWidth = withBar ? std::min(kBarWidth, width() / 3) : 0;
    // The caption leaves room for the bar and a margin on each side of it: 600 − (200 + 12) = 388.
    text_->setGeometry(0, 0, width() - (withBar ? barWidth + 2 * kMargin : 0), height_);
    if (withBar) {
        // The bar is up to 20 pixels high, keeps 2 pixels clear above and below on a short panel,
        // and is centred vertically.
        const int barHeight = std::min(20, std::max(0, height_ - 4));
        bar_->setGeometry(width() - barWidth - kMargin, (height_ - barHeight) / 2, barWidth, barHeight);
    }
}

void ProgressPanel::startProgress(care::ProgressStyle style) {
    style_ = style;
    bar_->setValue(0);
    bar_->setFormat(progressText(style_, 0, 0));
    bar_->show();
    // Showing the bar narrows the caption, so the parts are placed again.
    placeParts();
}

void ProgressPanel::setProgress(std::uint64_t done, std::uint64_t total) {
    bar_->setValue(permille(done, total));
    bar_->setFormat(progressText(style_, done, total));
}

void ProgressPanel::endProgress() {
    bar_->hide();
    placeParts();
}

}  // namespace shells
