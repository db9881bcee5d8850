// The yardstick for the program's start-up under wine: the least a Qt Widgets
// program does to put a window with a line of text on screen, built and deployed
// exactly as the program is.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Bare dialog"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("A bare Qt dialog"), &dialog));
    dialog.resize(491, 331);
    return dialog.exec();
}
