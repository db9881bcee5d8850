// Renders the dialogs to PNG files (UI_RENDER_DIR) for a person to look at.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPixmap>

#include "MyHintDlg.h"
#include "MyProgressDlg.h"
#include "MyProgressThread.h"

namespace {

void Save(QWidget& dialog, const char* name) {
    ASSERT_TRUE(QDir().mkpath(UI_RENDER_DIR));
    const QString path = QStringLiteral(UI_RENDER_DIR "/") + name;
    dialog.show();
    const QPixmap picture = dialog.grab();
    EXPECT_EQ(picture.size(), dialog.size());
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
}

TEST(Render, MessageDialog) {
    MyHintDlg dialog(false);
    dialog._textLabel->setText(QObject::tr("Set new password successfully!"));
    Save(dialog, "message.png");
}

TEST(Render, QuestionDialog) {
    MyHintDlg dialog(true);
    dialog._textLabel->setText(
        QObject::tr("Formatting / Resizing is about to take place.All data will be destroyed. "
                    "Press cancel if you do not wish to continue."));
    Save(dialog, "question.png");
}

TEST(Render, ProgressDialogAtForty) {
    MyProgressThread worker;
    MyProgressDlg dialog(&worker);
    dialog._textLabel->setText(QObject::tr("Formatting......"));
    emit worker.SetProgress(40);
    Save(dialog, "progress.png");
}

}  // namespace
