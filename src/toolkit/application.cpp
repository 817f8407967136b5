#include "toolkit/application.h"

#include "toolkit/messagedlg.h"
#include "toolkit/style.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>

namespace {

QString applicationTitle;

class QuitWatcher : public QObject
{
  public:
    QuitWatcher(QObject* context, std::function<void()> sessionEnd,
                std::function<bool()> otherQuit)
        : QObject(context), m_sessionEnd(std::move(sessionEnd)), m_otherQuit(std::move(otherQuit))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
            return false;
        // The window system hands the session manager's "die" on as a spontaneous event; a quit
        // that Qt posts itself, when a window closes, is not one.
        if (event->spontaneous()) {
            m_sessionEnd();
            return false;
        }
        if (m_otherQuit())
            return false;
        event->ignore();
        return true;
    }

  private:
    std::function<void()> m_sessionEnd;
    std::function<bool()> m_otherQuit;
};

} // namespace

void Application::onQuitRequest(QObject* context, std::function<void()> sessionEnd,
                                std::function<bool()> otherQuit)
{
    new QuitWatcher(context, std::move(sessionEnd), std::move(otherQuit));
}

void Application::setTitle(const QString& title)
{
    applicationTitle = title;
}

QString Application::title()
{
    return applicationTitle;
}

void Application::setUp()
{
    static bool done = false;
    if (std::exchange(done, true))
        return;
    // The layout is drawn for this font's narrow letters; fall back on fonts of like width.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans Condensed")});
    QApplication::setStyle(new TStyle);
}

QFont Application::windowFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    // Its substitutes run about a tenth wider than the bitmap font the sizes were made for.
    font.setStretch(92);
    return font;
}

QString Application::exeName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

void Application::showException(const std::exception& error)
{
    MessageDlg(QString::fromUtf8(error.what()) + u'.', TMsgDlgType::Error, {TMsgDlgBtn::OK});
}
