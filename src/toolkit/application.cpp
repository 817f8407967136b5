#include "toolkit/application.h"

#include "toolkit/accessibility.h"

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
    QuitWatcher(QObject* context, std::function<void()> handler)
        : QObject(context), m_handler(std::move(handler))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            m_handler();
        return false;
    }

  private:
    std::function<void()> m_handler;
};

} // namespace

void Application::onQuitRequest(QObject* context, std::function<void()> handler)
{
    new QuitWatcher(context, std::move(handler));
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
    installAccessibleInterfaces();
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
