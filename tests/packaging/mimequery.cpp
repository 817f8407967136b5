// Prints the MIME type Qt's database gives a file name, as the editor's file dialog sees it.
#include <QCoreApplication>
#include <QMimeDatabase>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << QMimeDatabase()
                               .mimeTypeForFile(app.arguments().value(1),
                                                QMimeDatabase::MatchExtension)
                               .name()
                        << '\n';
    return 0;
}
