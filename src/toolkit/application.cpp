#include "toolkit/application.h"

#include "toolkit/accessibility.h"

#include "toolkit/messagedlg.h"
#include "toolkit/style.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>

namespace {

QString applicationTitle;

const QString DesignedFont = QStringLiteral("MS Sans Serif");

// Fonts of like width, in the order they stand in for the designed one.
QStringList fontSubstitutes()
{
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
            QStringLiteral("DejaVu Sans Condensed")};
}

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
    QFont::insertSubstitutions(DesignedFont, fontSubstitutes());
    QApplication::setStyle(new TStyle);
    installAccessibleInterfaces();
}

QFont Application::windowFont()
{
    // The first of the designed font and its substitutes that the desktop has, found once: a
    // font asked for by a family the desktop lacks costs a look through every font it has.
    static const QString family = [] {
        for (const QString& candidate : QStringList{DesignedFont} + fontSubstitutes())
            if (QFontDatabase::hasFamily(candidate))
                return candidate;
        return DesignedFont;
    }();
    QFont font(family);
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
