/*
 * Counts how often each visible colour occurs, treats the whole set as one box in RGB space and
 * keeps splitting boxes until there are enough, each box giving its weighted average as one
 * palette entry. A separate linear search maps a colour back to a palette index. Nothing is kept
 * between calls, so the caller holds the palette and passes it to the search itself.
 */
#include "ColorQuantizer.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace {

struct Entry {
    std::array<int, 3> c;
    qint64 count;
};

struct Box {
    std::vector<Entry> entries;

    // Channel with the widest spread and that spread.
    std::pair<int, int> WidestChannel() const {
        int bestChannel = 0;
        int bestRange = -1;
        for (int ch = 0; ch < 3; ++ch) {
            int lo = 255, hi = 0;
            for (const Entry& e : entries) {
                lo = std::min(lo, e.c[ch]);
                hi = std::max(hi, e.c[ch]);
            }
            if (hi - lo > bestRange) {
                bestRange = hi - lo;
                bestChannel = ch;
            }
        }
        return {bestChannel, bestRange};
    }

    QRgb Average() const {
        qint64 sum[3] = {0, 0, 0};
        qint64 total = 0;
        for (const Entry& e : entries) {
            for (int ch = 0; ch < 3; ++ch) sum[ch] += qint64(e.c[ch]) * e.count;
            total += e.count;
        }
        // Adding half the total rounds to nearest: value 10 on three pixels and 20 on one gives
        // (50 + 2) / 4 = 13. The boxes averaged here are never empty, so the division is by at
        // least 1.
        auto avg = [&](int ch) { return int((sum[ch] + total / 2) / total); };
        return qRgb(avg(0), avg(1), avg(2));
    }
};

}  // namespace

QList<QRgb> ColorQuantizer::Palette(const QImage& image, int maxColors) {
    const QImage src = image.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, qint64> histogram;
    for (int y = 0; y < src.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            // Forcing alpha to 255 counts pixels that differ only in alpha as one colour.
            if (qAlpha(line[x]) != 0) ++histogram[line[x] | 0xff000000u];
        }
    }

    QList<QRgb> palette;
    if (histogram.size() <= maxColors) {
        for (auto it = histogram.cbegin(); it != histogram.cend(); ++it) palette.append(it.key());
        // QHash iterates in no fixed order; sorting gives the same palette on every run.
        std::sort(palette.begin(), palette.end());
        return palette;
    }

    std::vector<Box> boxes(1);
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it) {
        QRgb k = it.key();
        boxes[0].entries.push_back({{qRed(k), qGreen(k), qBlue(k)}, it.value()});
    }
    while (int(boxes.size()) < maxColors) {
        // Split the box with the widest spread at its weighted median.
        int pick = -1;
        int pickRange = 0;
        int pickChannel = 0;
        for (int i = 0; i < int(boxes.size()); ++i) {
            if (boxes[i].entries.size() < 2) continue;
            auto [ch, range] = boxes[i].WidestChannel();
            if (range > pickRange) {
                pick = i;
                pickRange = range;
                pickChannel = ch;
            }
        }
        if (pick < 0) break;
        std::vector<Entry>& e = boxes[pick].entries;
        std::sort(e.begin(), e.end(),
                  [ch = pickChannel](const Entry& a, const Entry& b) { return a.c[ch] < b.c[ch]; });
        qint64 total = 0;
        for (const Entry& x : e) total += x.count;
        qint64 run = 0;
        size_t cut = 1;
        // Stopping before the last entry leaves both halves non-empty: counts 1, 1, 6 do not reach
        // half of 8 inside the loop, so cut ends at 2 and the 6 gets its own box.
        for (size_t i = 0; i + 1 < e.size(); ++i) {
            run += e[i].count;
            cut = i + 1;
            if (run * 2 >= total) break;
        }
        Box upper;
        upper.entries.assign(e.begin() + cut, e.end());
        e.resize(cut);
        // Comes after the last use of e, because growing boxes may move its elements and leave
        // that reference dangling.
        boxes.push_back(std::move(upper));
    }
    for (const Box& b : boxes) palette.append(b.Average());
    return palette;
}

// Alpha plays no part. The lowest index wins a tie, and an empty palette gives 0.
int ColorQuantizer::Nearest(const QList<QRgb>& palette, QRgb color) {
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(color);
        const int dg = qGreen(palette[i]) - qGreen(color);
        const int db = qBlue(palette[i]) - qBlue(color);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}
