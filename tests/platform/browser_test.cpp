// The about window's light browser against servers of the test's own: an
// HTTP server for the page (as anyone on the path could answer) and an
// HTTPS one for its pictures. Whatever a page asks for, nothing of this
// machine is read, nothing but HTTPS is fetched, sizes are capped, and only
// HTTPS links leave the program.
#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QDesktopServices>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QTextBrowser>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "TestSupport.h"
#include "platform/debug.h"
#include "platform/dialog.h"
#include "platform/html_bounds.h"

namespace {

// A certificate for 127.0.0.1 valid 2000-2100, made for these tests with
// `openssl req` and `openssl ca -selfsign -startdate ... -enddate ...`
// (EC P-256; subjectAltName IP:127.0.0.1, DNS:localhost).
constexpr char kCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBZzCCAQ2gAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABPgrNtgDaFyZpuNf
y6dBT0p1wSkNaipX2CcmCrwCxTqY19vtQBgloxP0p4uNTcWND5QZgLaK0A9O0K5K
YwxNsc+jTjBMMA8GA1UdEwEB/wQFMAMBAf8wGgYDVR0RBBMwEYcEfwAAAYIJbG9j
YWxob3N0MB0GA1UdDgQWBBS59LVuyUp7ruE3VX7/5MqE98EVPzAKBggqhkjOPQQD
AgNIADBFAiEApTTCe8mW/DK+F51C3vodSJ7+6y829gu13LF9fxB82QgCID8dqF08
FRfOCY2px+4ZimW2VSp6UFX7rG6gilTUsN8a
-----END CERTIFICATE-----
)";
constexpr char kKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgAVubHficEZ+r6oIr
+tGvoRCAizl9tg3C+EULsx76UaWhRANCAAT4KzbYA2hcmabjX8unQU9KdcEpDWoq
V9gnJgq8AsU6mNfb7UAYJaMT9KeLjU3FjQ+UGYC2itAPTtCuSmMMTbHP
-----END PRIVATE KEY-----
)";

// Answers GET requests from a table of paths, then closes; keeps the paths
// asked for and those whose connection has ended.
class Server final : public QTcpServer {
 public:
  struct Answer {
    QByteArray body;
    bool sized = true;    // with a Content-Length header
    QByteArray location = {};  // a redirect there instead
    int drip = 0;         // ms between the body's bytes, when dripped
  };

  explicit Server(bool tls) : m_tls(tls) { listen(QHostAddress::LocalHost); }
  QString Url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(m_tls ? "https" : "http").arg(serverPort()).arg(path);
  }

  std::map<QByteArray, Answer> answers;
  std::vector<QByteArray> requests;
  std::multiset<QByteArray> closed;

 protected:
  void incomingConnection(qintptr descriptor) override {
    QTcpSocket* socket = nullptr;
    if (m_tls) {
      auto* ssl = new QSslSocket(this);
      ssl->setSocketDescriptor(descriptor);
      ssl->setLocalCertificate(QSslCertificate(kCertificate));
      ssl->setPrivateKey(QSslKey(kKey, QSsl::Ec));
      ssl->startServerEncryption();
      socket = ssl;
    } else {
      socket = new QTcpSocket(this);
      socket->setSocketDescriptor(descriptor);
    }
    auto request = std::make_shared<QByteArray>();
    auto path = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, request, path] {
      *request += socket->readAll();
      if (!path->isEmpty() || !request->contains("\r\n\r\n")) return;
      *path = request->split(' ').value(1);
      requests.push_back(*path);
      const auto found = answers.find(*path);
      if (found == answers.end()) {
        socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      } else if (!found->second.location.isEmpty()) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + found->second.location +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      } else if (found->second.drip > 0) {
        const QByteArray body = found->second.body;
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, body, sent = 0]() mutable {
          if (sent < body.size()) socket->write(body.mid(sent++, 1));
        });
        timer->start(found->second.drip);
        return;  // open for as long as the client stays
      } else {
        QByteArray head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        if (found->second.sized) head += "Content-Length: " + QByteArray::number(found->second.body.size()) + "\r\n";
        socket->write(head + "\r\n");
        socket->write(found->second.body);
      }
      socket->disconnectFromHost();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, path] {
      closed.insert(*path);
      socket->deleteLater();
    });
  }

 private:
  bool m_tls;
};

QByteArray Png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000) {
  QDeadlineTimer deadline(milliseconds);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void ProcessEventsFor(int milliseconds) { WaitFor([] { return false; }, milliseconds); }

// Records the links handed to the desktop.
class Desktop final : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

class AboutDialog final : public CWindowImpl {
 public:
  bool ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD) override {
    result = 0;
    if (message == WM_BROWSER_DOCUMENT_COMPLETE) ++completes;
    return message == WM_INITDIALOG || message == WM_BROWSER_DOCUMENT_COMPLETE;
  }
  int completes = 0;
};

class LightBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "browser_test";
    static char* argv[] = {name, nullptr};
    InitApplication(argc, argv);
    AllowBrowserLoopbackForTests(true);
    SetDebugOutputSink([](const char16_t* text, void* debug) { *static_cast<std::u16string*>(debug) += text; },
                       &m_debug);
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificate(QSslCertificate(kCertificate));
    QSslConfiguration::setDefaultConfiguration(trusted);
    m_http = std::make_unique<Server>(false);
    m_https = std::make_unique<Server>(true);
    ASSERT_TRUE(m_http->isListening());
    ASSERT_TRUE(m_https->isListening());

    ASSERT_NE(CreateDialogWindow(&m_dialog, nullptr, u"About", 500, 400), nullptr);
    m_browser = CreateBrowser(m_dialog.m_hWnd, 1001);
    ASSERT_NE(m_browser, nullptr);
    MoveWindow(m_browser, 0, 0, 500, 400, TRUE);
    ShowWindow(m_dialog.m_hWnd, SW_SHOW);
    for (QWidget* widget : QApplication::allWidgets())
      if (auto* browser = qobject_cast<QTextBrowser*>(widget)) m_widget = browser;
    ASSERT_NE(m_widget, nullptr);
  }
  void TearDown() override {
    AllowBrowserLoopbackForTests(false);
    SetBrowserDeadlineForTests(0);
    SetDebugOutputSink(nullptr, nullptr);
    DestroyDialogWindow(m_dialog.m_hWnd);
    m_dialog.m_hWnd = nullptr;
  }

  // Navigates and waits until the page is shown.
  void Show(const QString& url) {
    const int before = m_dialog.completes;
    BrowserNavigate(m_browser, url.toStdU16String().c_str(), u":/test/browser_shipped.html");
    ASSERT_TRUE(WaitFor([&] { return m_dialog.completes > before; }));
    m_widget->document()->documentLayout()->documentSize();  // lays it out: pictures are asked for
  }
  std::string Text() const { return QString::fromStdU16String(BrowserText(m_browser)).toStdString(); }
  // The picture the page holds under `name`: null, or a blank stand-in at
  // most 1 x 1, when it was not loaded.
  QImage Picture(const QString& name) const {
    const QVariant value = m_widget->document()->resource(QTextDocument::ImageResource, QUrl(name));
    if (value.typeId() == QMetaType::QImage) return value.value<QImage>();
    if (value.typeId() == QMetaType::QPixmap) return value.value<QPixmap>().toImage();
    if (value.typeId() == QMetaType::QByteArray) return QImage::fromData(value.toByteArray());
    return {};
  }

  bool Refused(const char* why) const {
    return m_debug.find(u"About Page Refused : " + QString::fromLatin1(why).toStdU16String() + u"\r\n") !=
           std::u16string::npos;
  }

  std::unique_ptr<Server> m_http, m_https;
  std::u16string m_debug;
  AboutDialog m_dialog;
  HWND m_browser = nullptr;
  QTextBrowser* m_widget = nullptr;
  test::TempDir m_dir;
};

TEST_F(LightBrowser, AFetchedPageReadsNothingLocalAndOnlyCappedHttpsPictures) {
  // A picture on this machine that the page names three ways.
  QImage secret(8, 8, QImage::Format_RGB32);
  secret.fill(Qt::green);
  m_dir.WriteFile("secret.png", Png(secret).toStdString());
  const QString local = QString::fromStdString(m_dir / "secret.png");

  QImage small(16, 16, QImage::Format_RGB32);
  small.fill(Qt::red);
  QImage wide(8000, 8000, QImage::Format_Mono);  // 8 KB as a file, 64 megapixels on screen
  wide.fill(0);
  m_https->answers["/small.png"] = {Png(small)};
  m_https->answers["/huge.png"] = {QByteArray(5 << 20, 'x')};
  m_https->answers["/huge-unsized.png"] = {QByteArray(5 << 20, 'x'), false};
  m_https->answers["/wide.png"] = {Png(wide)};
  m_http->answers["/plain.png"] = {Png(small)};

  const QStringList names = {
      "file:///dev/zero",                    // endless: must not even be opened
      local,                                 // an absolute path: this page's server, over HTTP
      "file://" + local,                     // a local file by address
      "qrc:/test/browser_dot.xpm",           // the program's own resources
      "data:image/png;base64," + Png(small).toBase64(),
      m_http->Url("/plain.png"),             // not HTTPS
      m_https->Url("/huge.png"),             // over 4 MiB, said up front
      m_https->Url("/huge-unsized.png"),     // over 4 MiB, found out while reading
      m_https->Url("/wide.png"),             // over 4096 x 4096 pixels
      m_https->Url("/small.png"),            // the one picture that may show
  };
  QString html = "<html><body><p>Served page</p>";
  for (const QString& name : names) html += "<img src=\"" + name.toHtmlEscaped() + "\">";
  html += "<img src=\"" + m_https->Url("/small.png") + "\"></body></html>";  // asked for once
  m_http->answers["/page.html"] = {html.toUtf8()};

  Show(m_http->Url("/page.html"));
  EXPECT_NE(Text().find("Served page"), std::string::npos);
  ASSERT_TRUE(WaitFor([&] { return Picture(m_https->Url("/small.png")).width() > 1; })) << "the HTTPS picture never came";
  EXPECT_EQ(Picture(m_https->Url("/small.png")).size(), QSize(16, 16));
  ASSERT_TRUE(WaitFor([&] {
    return m_https->closed.count("/huge.png") && m_https->closed.count("/huge-unsized.png") &&
           m_https->closed.count("/wide.png");
  }));
  ProcessEventsFor(200);

  for (const QString& name : names.mid(0, names.size() - 1))
    EXPECT_LE(Picture(name).width(), 1) << name.left(80).toStdString() << " was loaded";
  EXPECT_EQ(m_http->requests, std::vector<QByteArray>{"/page.html"});
  std::multiset<QByteArray> asked(m_https->requests.begin(), m_https->requests.end());
  EXPECT_EQ(asked, (std::multiset<QByteArray>{"/huge-unsized.png", "/huge.png", "/small.png", "/wide.png"}));
}

TEST_F(LightBrowser, TheShippedCopyShowsWithItsOwnPicturesOnly) {
  Server closed(false);
  const QString nowhere = closed.Url("/page.html");
  closed.close();  // nobody answers there
  Show(nowhere);
  EXPECT_NE(Text().find("The shipped copy"), std::string::npos);
  const QImage dot = Picture("browser_dot.xpm");
  EXPECT_EQ(dot.size(), QSize(4, 2));
  EXPECT_LE(Picture("file:///dev/zero").width(), 1);
  EXPECT_LE(Picture("/etc/hostname").width(), 1);
}

TEST_F(LightBrowser, PagesOverTheCapOrOffTheWebGiveTheShippedCopy) {
  const QByteArray big = "<p>Too big</p>" + QByteArray(2 << 20, ' ');
  m_http->answers["/big.html"] = {big};
  m_http->answers["/big-unsized.html"] = {big, false};
  Show(m_http->Url("/big.html"));
  EXPECT_NE(Text().find("The shipped copy"), std::string::npos);
  Show(m_http->Url("/big-unsized.html"));
  EXPECT_NE(Text().find("The shipped copy"), std::string::npos);

  m_dir.WriteFile("page.html", "<p>Local page</p>");
  Show(QString::fromStdString("file://" + (m_dir / "page.html")));
  EXPECT_EQ(Text().find("Local page"), std::string::npos);
  EXPECT_NE(Text().find("The shipped copy"), std::string::npos);

  m_http->answers["/fine.html"] = {"<p>Fine page</p>"};
  Show(m_http->Url("/fine.html"));
  EXPECT_NE(Text().find("Fine page"), std::string::npos);
}

TEST_F(LightBrowser, OnlyHttpsLinksLeaveTheProgram) {
  Desktop desktop;
  const QStringList schemes = {"https", "http", "file", "smb", "qrc", "ftp"};
  for (const QString& scheme : schemes) QDesktopServices::setUrlHandler(scheme, &desktop, "Open");
  m_http->answers["/page.html"] = {"<p>Links</p>"};
  Show(m_http->Url("/page.html"));

  for (const char* link : {"https://example.invalid/more", "http://example.invalid/plain", "file:///etc/passwd",
                           "smb://host/share", "qrc:/velmora/about.html", "ftp://example.invalid/",
                           "other.html", "/root/", "javascript:alert(1)"})
    emit m_widget->anchorClicked(QUrl(link));
  for (const QString& scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(desktop.opened[0], QUrl("https://example.invalid/more"));
  EXPECT_NE(Text().find("Links"), std::string::npos);  // and the page stayed
}

QByteArray Repeat(const QByteArray& part, int times) { return part.repeated(times); }

TEST(HtmlBounds, DepthElementsSizeAndTime) {
  using std::chrono::milliseconds;
  const struct {
    QByteArray html;
    HtmlLimits limits;
    HtmlVerdict verdict;
  } cases[] = {
      {"<html><body><p>a<p>b<ul><li>x<li>y</ul><dl><dt>t<dd>d</dl><table><tr><td>1<td>2<tr><td>3</table>"
       "<select><option>o<option>p</select></body></html>",
       {}, HtmlVerdict::Fine},
      {Repeat("<div>", 64), {}, HtmlVerdict::Fine},
      {Repeat("<div>", 65), {}, HtmlVerdict::TooDeep},
      {Repeat("<div>x</div>", 3000), {}, HtmlVerdict::Fine},
      {Repeat("<ul><li>", 32), {}, HtmlVerdict::Fine},  // 64 open
      {Repeat("<ul><li>", 32) + "<b>", {}, HtmlVerdict::TooDeep},
      {"<ul>" + Repeat("<li><p>item", 2000) + "</ul>", {}, HtmlVerdict::Fine},  // closed by the next of their kind
      // Each table around the content doubles the layout's work.
      {Repeat("<table><tr><td>", 13) + "x", {}, HtmlVerdict::Fine},
      {Repeat("<table><tr><td>", 14) + "x", {}, HtmlVerdict::TooCostly},
      {Repeat("<TABLE>", 3000), {}, HtmlVerdict::TooCostly},
      {Repeat("<table><tr><td>", 3) + Repeat("<p>x", 4900), {}, HtmlVerdict::Fine},
      {Repeat("<table><tr><td>", 4) + Repeat("<p>x", 4900), {}, HtmlVerdict::TooCostly},
      {Repeat("<table><tr><td>", 3) + Repeat("<p>x</p></td></tr></table>", 3) + Repeat("<p>x", 4900), {},
       HtmlVerdict::Fine},  // the tables closed again
      {"<table><tr><td>" + Repeat("word ", 100000), {}, HtmlVerdict::Fine},
      {"<table><tr><td><table><tr><td>" + Repeat("word ", 100000), {}, HtmlVerdict::TooCostly},
      {Repeat("<div/>", 65), {}, HtmlVerdict::TooDeep},              // "/>" closes only void elements
      {Repeat("<div></span></td>", 65), {}, HtmlVerdict::TooDeep},   // end tags of nothing open close nothing
      {Repeat("<div title=\"</div>\">", 65), {}, HtmlVerdict::TooDeep},
      {"<!--" + Repeat("<div>", 100) + "-->", {}, HtmlVerdict::Fine},
      {Repeat("<br>", 5000), {}, HtmlVerdict::Fine},
      {Repeat("<br>", 5001), {}, HtmlVerdict::TooManyElements},
      {Repeat("a < b ", 5001), {}, HtmlVerdict::Fine},
      {QByteArray(100, 'x'), {.maxUnits = 99}, HtmlVerdict::TooLarge},
      {"<p>x</p>", {.maxTime = milliseconds(-1)}, HtmlVerdict::TooSlow},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckHtmlBounds(QString::fromUtf8(c.html).toStdU16String(), c.limits), c.verdict)
        << c.html.left(60).toStdString();
}

TEST(HtmlBounds, LocalNetworkAddresses) {
  for (const char16_t* local : {u"127.0.0.1", u"127.255.255.254", u"0.0.0.0", u"10.1.2.3", u"172.16.0.1",
                                u"172.31.255.255", u"192.168.1.1", u"169.254.169.254", u"::1", u"::", u"fc00::1",
                                u"fdff::1", u"fe80::1", u"febf::1", u"::ffff:127.0.0.1", u"::ffff:192.168.0.1"})
    EXPECT_TRUE(IsLocalNetworkAddress(local)) << QString::fromUtf16(local).toStdString();
  for (const char16_t* web : {u"8.8.8.8", u"1.0.0.1", u"11.0.0.1", u"172.15.255.255", u"172.32.0.1", u"192.169.0.1",
                              u"169.255.0.1", u"2606:4700::1", u"fec0::1", u"::ffff:8.8.8.8", u"localhost", u""})
    EXPECT_FALSE(IsLocalNetworkAddress(web)) << QString::fromUtf16(web).toStdString();
}

TEST_F(LightBrowser, PagesTooDeepForTheLayoutAreRefusedUnlaidOut) {
  const QByteArray deep = "<p>Deep but fine</p>" + Repeat("<table><tr><td>", 10) + "x";
  m_http->answers["/deep.html"] = {deep};
  Show(m_http->Url("/deep.html"));
  EXPECT_NE(Text().find("Deep but fine"), std::string::npos);

  const struct {
    QByteArray page;
    const char* why;
  } cases[] = {
      {Repeat("<table>", 3000), "too costly to lay out"},  // 21 KB: a crash in the layout
      {Repeat("<table>", 70000), "too costly to lay out"},  // 490 KB: minutes in it
      {Repeat("<table><tr><td>", 21), "too costly to lay out"},  // 20 s in it
      {Repeat("<blockquote>", 3000), "too deeply nested"},
  };
  for (const auto& c : cases) {
    m_http->answers["/nested.html"] = {"<p>Nested</p>" + c.page};
    m_debug.clear();
    QElapsedTimer clock;
    clock.start();
    Show(m_http->Url("/nested.html"));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_NE(Text().find("The shipped copy"), std::string::npos) << c.page.left(20).toStdString();
    EXPECT_TRUE(Refused(c.why)) << QString::fromStdU16String(m_debug).toStdString();
  }
}

TEST_F(LightBrowser, ADrippingPageEndsAtTheDeadline) {
  SetBrowserDeadlineForTests(2000);
  m_http->answers["/drip.html"] = {QByteArray(1000, 'x'), true, {}, 100};  // never 100 ms silent
  QElapsedTimer clock;
  clock.start();
  Show(m_http->Url("/drip.html"));
  EXPECT_GE(clock.elapsed(), 1500);  // not ended by silence: never 100 ms of it
  EXPECT_LT(clock.elapsed(), 6000);
  EXPECT_NE(Text().find("The shipped copy"), std::string::npos);
  EXPECT_TRUE(Refused("too slow"));
}

TEST_F(LightBrowser, NothingOfThisMachineOrOffHttpsIsAskedFor) {
  m_https->answers["/secret.html"] = {"<p>Secret</p>"};
  m_http->answers["/secret.html"] = {"<p>Secret</p>"};
  const QByteArray port = QByteArray::number(m_https->serverPort());
  m_http->answers["/to-loopback"] = {{}, true, "https://127.0.0.1:" + port + "/secret.html"};
  m_http->answers["/to-name"] = {{}, true, "https://localhost:" + port + "/secret.html"};
  m_http->answers["/to-ipv6"] = {{}, true, "https://[::1]:" + port + "/secret.html"};
  m_http->answers["/to-relative"] = {{}, true, "/secret.html"};
  const struct {
    QString url;
    bool testHook;
    const char* why;
  } cases[] = {
      {m_http->Url("/to-loopback"), true, "redirected to a local address"},
      {m_http->Url("/to-name"), true, "redirected to a name of a local address"},
      {m_http->Url("/to-ipv6"), true, "redirected to a local address"},
      {m_http->Url("/to-relative"), true, "redirected to another scheme than HTTPS"},
      {m_http->Url("/secret.html"), false, "not HTTPS"},
      {m_https->Url("/secret.html"), false, "a local address"},
      {"https://localhost:" + port + "/secret.html", false, "a name of a local address"},
  };
  for (const auto& c : cases) {
    AllowBrowserLoopbackForTests(c.testHook);
    m_debug.clear();
    Show(c.url);
    EXPECT_NE(Text().find("The shipped copy"), std::string::npos) << c.url.toStdString();
    EXPECT_TRUE(Refused(c.why)) << c.url.toStdString() << ": " << QString::fromStdU16String(m_debug).toStdString();
  }
  EXPECT_TRUE(m_https->requests.empty());
  EXPECT_EQ(std::count(m_http->requests.begin(), m_http->requests.end(), "/secret.html"), 0);
}

}  // namespace

#include "browser_test.moc"
