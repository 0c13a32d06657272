// The pharmacy shell's small web views `WebBrowser1` and `WebBrowser2`, and the information page
// step that fills the first. The area is far too small to be read, so no browser engine is used:
// a light HTML view shows the page, fetched by a background request on a worker thread, so that
// loading never holds the window.
#pragma once

#include <QTextBrowser>
#include <atomic>
#include <string>
#include <thread>

namespace shells::panels {

class InformationView : public QTextBrowser {
    Q_OBJECT

  public:
    InformationView(QWidget* parent, const char* name, QRect geometry);
    // Ends a load still running (it is cancelled) before the view goes.
    ~InformationView() override;

    // Loads the page at `address` in the background and shows it when it comes; a load already
    // running is cancelled first. An answer that is no text, or no answer, leaves the view empty.
    void navigate(const QString& address);

    // The address last given to navigate(), as it was given.
    QString address() const { return address_; }

  signals:
    // The load of the last navigate() has ended; `shown` tells whether a page is now shown.
    void loadFinished(bool shown);

  protected:
    // Pictures and style sheets of the page are never fetched, nor any local file read for it:
    // the view's document answers every resource with nothing, and pictures are never drawn.
    QVariant loadResource(int type, const QUrl& name) override;

  private:
    class NoPictures;

    void usePictureHandler();
    void stopLoading();
    void startLoader(const std::string& target, int load);
    void showPage(const QByteArray& body, const QString& contentType, const QString& finalAddress);

    QString address_;
    int loadNumber_ = 0;  // read and written on the window's thread only
    std::thread loader_;
    std::atomic<bool> cancel_{false};
    NoPictures* noPictures_ = nullptr;
};

// Creates the pharmacy shell's two views on `client`: `WebBrowser1` (0, 152, 33 × 25), visible,
// and `WebBrowser2` (8, 400, 33 × 33), hidden and never given an address.
void addInformationViews(QWidget* client);

// The maker's information page: the environment variable ORVALIMA_INFORMATION_PAGE when it is set
// (also when empty: no page then answers), else the maker's address. Installations under test and
// the benchmarks point it at a server of their own.
std::string informationPageAddress();

// The information page step: when the information page answers (IsPageReachable, which waits at
// most a few seconds), `view` loads it by the address as given; otherwise nothing happens. Nothing
// is reported either way.
void showInformationPage(InformationView& view);

}  // namespace shells::panels
