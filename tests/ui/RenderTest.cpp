// Renders the dialogs to PNG files (UI_RENDER_DIR) for a person to look at, and checks
// in them what that person would see: text drawn whole, in the chosen language, and the
// progress bar as full as the work done.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QTranslator>

#include "Catalog.h"
#include "MyHintDlg.h"
#include "MyProgressDlg.h"
#include "MyProgressThread.h"
#include "RenderCheck.h"

namespace {

QImage Save(QWidget& dialog, const QString& name) {
    EXPECT_TRUE(QDir().mkpath(UI_RENDER_DIR));
    const QString path = QStringLiteral(UI_RENDER_DIR "/") + name;
    const QImage picture = render::Grab(dialog);
    EXPECT_EQ(picture.size(), dialog.size());
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
    EXPECT_TRUE(render::Painted(picture)) << name.toStdString();
    return picture;
}

const char* const kShortText = "Set new password successfully!";
const char* const kLongText =
    "Formatting / Resizing is about to take place.All data will be destroyed. "
    "Press cancel if you do not wish to continue.";

TEST(Render, MessageDialog) {
    MyHintDlg dialog(false);
    dialog._textLabel->setText(QObject::tr(kShortText));
    Save(dialog, "message.png");
    EXPECT_TRUE(render::DrawnWhole(dialog, *dialog._textLabel));
}

TEST(Render, QuestionDialog) {
    MyHintDlg dialog(true);
    dialog._textLabel->setText(QObject::tr(kLongText));
    Save(dialog, "question.png");
    EXPECT_TRUE(render::DrawnWhole(dialog, *dialog._textLabel));
}

TEST(Render, ProgressDialogAtForty) {
    MyProgressThread worker;
    MyProgressDlg dialog(&worker);
    dialog._textLabel->setText(QObject::tr("Formatting......"));
    emit worker.SetProgress(40);
    const QImage picture = Save(dialog, "progress.png");
    EXPECT_TRUE(render::DrawnWhole(dialog, *dialog._textLabel));

    // The filled part is drawn in the highlight colour from the bar's left end; along the
    // bar's middle row it covers about 40% of the bar, whatever the style's frame and
    // the percentage text take.
    QProgressBar& bar = *dialog.ProgressBar();
    const QRect area = render::Area(bar, dialog);
    const QRgb fill = bar.palette().color(QPalette::Highlight).rgb();
    const int y = area.center().y();
    int filled = 0, first = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
        if (render::VisiblyDifferent(picture.pixel(x, y), fill)) continue;
        ++filled;
        if (first < 0) first = x;
    }
    EXPECT_GE(first, area.left());
    EXPECT_LE(first, area.left() + 3) << "the fill starts away from the bar's left end";
    EXPECT_NEAR(double(filled) / area.width(), 0.40, 0.05)
        << filled << " of " << area.width() << " columns filled";
}

// A message in each shipped language against the text as written: the words drawn are
// other words, drawn whole, and no character lacks a glyph (Chinese in a font without
// Chinese would be a row of empty boxes).
TEST(Render, TranslatedMessages) {
    struct Message {
        const char* text;
        bool withCancel;
        const char* name;
    };
    for (const Message& message :
         {Message{kShortText, false, "message"}, Message{kLongText, true, "question"}}) {
        SCOPED_TRACE(message.name);
        MyHintDlg written(message.withCancel);
        written._textLabel->setText(QObject::tr(message.text));
        const QImage writtenPicture = render::Grab(written);
        const QRect textArea = render::Area(*written._textLabel, written);
        const int writtenInk = render::Ink(written, *written._textLabel).pixels;

        for (const char* locale : {"fr_FR", "zh_CN", "zh_TW"}) {
            SCOPED_TRACE(locale);
            QTranslator catalog;
            ASSERT_TRUE(LoadCatalog(catalog, QLocale(QString::fromLatin1(locale))));
            QCoreApplication::installTranslator(&catalog);
            MyHintDlg dialog(message.withCancel);
            dialog._textLabel->setText(QObject::tr(message.text));
            QCoreApplication::removeTranslator(&catalog);
            const QImage picture =
                Save(dialog, QStringLiteral("%1-%2.png")
                                 .arg(QLatin1String(message.name), QLatin1String(locale)));
            EXPECT_TRUE(render::DrawnWhole(dialog, *dialog._textLabel));
            EXPECT_EQ(render::MissingGlyphs(dialog._textLabel->font(), dialog._textLabel->text()),
                      0)
                << dialog._textLabel->text().toStdString()
                << " (Chinese needs a Chinese font, such as fonts-wqy-microhei of Build-Depends)";
            EXPECT_GT(render::Compare(picture, writtenPicture, textArea).pixels, writtenInk / 3)
                << "the translated text looks like the text as written";
        }
    }
}

}  // namespace
