// What a person sees in a rendered window, measured loosely enough that another font,
// hinting or anti-aliasing leaves the verdict alone: the visible difference between two
// renderings, the ink a label's text adds, how many colours a region holds. No golden
// pictures: a font update must not fail a test, a blank or cut-off window must.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QRect>
#include <QSet>
#include <QTextLayout>
#include <QWidget>
#include <cstdlib>
#include <sstream>
#include <string>

namespace render {

// The window as it is put on screen.
inline QImage Grab(QWidget& window) {
    window.show();
    return window.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Channel steps below this are anti-aliasing and hinting jitter, not a change a person
// would notice.
constexpr int kVisibleStep = 48;

inline bool VisiblyDifferent(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) > kVisibleStep ||
           std::abs(qGreen(a) - qGreen(b)) > kVisibleStep ||
           std::abs(qBlue(a) - qBlue(b)) > kVisibleStep ||
           std::abs(qAlpha(a) - qAlpha(b)) > kVisibleStep;
}

struct Difference {
    int pixels = 0;
    QRect bounds;  // of the differing pixels; null when none differ
};

// Where two renderings of one window differ visibly, looking only inside `region`.
inline Difference Compare(const QImage& a, const QImage& b, const QRect& region) {
    Difference d;
    const QRect area = region & a.rect() & b.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!VisiblyDifferent(a.pixel(x, y), b.pixel(x, y))) continue;
            ++d.pixels;
            d.bounds |= QRect(x, y, 1, 1);
        }
    }
    return d;
}

inline Difference Compare(const QImage& a, const QImage& b) {
    return Compare(a, b, a.rect());
}

// Distinct colours in `region`; a blank or flat-filled area has one.
inline int Colours(const QImage& image, const QRect& region) {
    QSet<QRgb> seen;
    const QRect area = region & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

// Where `widget` lies in the picture of `window`.
inline QRect Area(const QWidget& widget, const QWidget& window) {
    return {widget.mapTo(&window, QPoint(0, 0)), widget.size()};
}

// The ink `label`'s text puts on `window`: the window drawn with the text and without.
inline Difference Ink(QWidget& window, QLabel& label) {
    const QImage with = Grab(window);
    const QString text = label.text();
    label.setText(QString());
    const QImage without = Grab(window);
    label.setText(text);
    return Compare(with, without);
}

inline std::string Text(const QRect& r) {
    std::ostringstream out;
    out << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
    return out.str();
}

// The picture is no flat fill anywhere: each quarter of it holds several colours, as the
// window pictures do and an unloaded picture or an unpainted window does not.
inline ::testing::AssertionResult Painted(const QImage& image) {
    const int w = image.width() / 2, h = image.height() / 2;
    for (const QRect quarter :
         {QRect(0, 0, w, h), QRect(w, 0, w, h), QRect(0, h, w, h), QRect(w, h, w, h)}) {
        if (const int n = Colours(image, quarter); n < 8)
            return ::testing::AssertionFailure()
                   << "quarter " << Text(quarter) << " holds only " << n << " colours";
    }
    return ::testing::AssertionSuccess();
}

// The ink of `label`'s text when the label has room to spare all round where its
// alignment lets the text grow, the label's own size limits lifted for the while. A
// wrapping label keeps its width, so that its lines break where they did.
inline Difference RoomyInk(QWidget& window, QLabel& label) {
    constexpr int kRoom = 32;
    const Qt::Alignment align = label.alignment();
    const auto share = [](bool atEnd, bool centred) {
        return atEnd ? 2 * kRoom : centred ? kRoom : 0;
    };
    const int left = share(align & Qt::AlignRight, align & Qt::AlignHCenter);
    const int up = share(align & Qt::AlignBottom, align & Qt::AlignVCenter);
    const QRect geometry = label.geometry();
    const QSize least = label.minimumSize(), most = label.maximumSize();
    label.setMinimumSize(0, 0);
    label.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    label.setGeometry(geometry.adjusted(label.wordWrap() ? 0 : -left, -up,
                                        label.wordWrap() ? 0 : 2 * kRoom - left, 2 * kRoom - up));
    const Difference ink = Ink(window, label);
    label.setMinimumSize(least);
    label.setMaximumSize(most);
    label.setGeometry(geometry);
    return ink;
}

// The label's text is drawn whole where a person can read it: it puts visible ink on the
// window, as much as it does with room to spare (a label too small for its text cuts
// it), and the ink keeps off the window's edges (a label placed partly outside is cut
// there).
inline ::testing::AssertionResult DrawnWhole(QWidget& window, QLabel& label) {
    const Difference ink = Ink(window, label);
    const QString what =
        QStringLiteral("\"%1\" in %2").arg(label.text(), Text(Area(label, window)).c_str());
    // A single short word at the windows' smallest size puts down well over this.
    constexpr int kLeastInk = 20;
    if (ink.pixels < kLeastInk)
        return ::testing::AssertionFailure()
               << what.toStdString() << " puts only " << ink.pixels << " pixels of ink";
    // Anti-aliasing over a background that is not quite flat may let the counts wander
    // by a few pixels; a glyph cut in half loses more than that, a cut line far more.
    if (const Difference roomy = RoomyInk(window, label); roomy.pixels > ink.pixels * 51 / 50)
        return ::testing::AssertionFailure()
               << what.toStdString() << " is cut: " << ink.pixels << " pixels of ink, "
               << roomy.pixels << " with room to spare";
    if (!window.rect().adjusted(2, 2, -2, -2).contains(ink.bounds))
        return ::testing::AssertionFailure() << what.toStdString() << " ink " << Text(ink.bounds)
                                             << " runs off the window " << Text(window.rect());
    return ::testing::AssertionSuccess();
}

// Every label a person sees in `window` has its text drawn whole.
inline void ExpectLabelsWhole(QWidget& window) {
    window.show();  // so that isVisible() tells what a person sees
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            EXPECT_TRUE(DrawnWhole(window, *label));
        }
    }
}

// Characters of `text` that `font` and its fallbacks have no glyph for, so that they
// would be drawn as empty boxes.
inline int MissingGlyphs(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int missing = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes()) missing += glyph == 0 ? 1 : 0;
    return missing;
}

}  // namespace render
