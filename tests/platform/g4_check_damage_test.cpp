// The G4 check on scanned-looking pages (text, a table, a stamp, specks,
// skew) damaged the ways a disk damages data: every case gets the verdict
// of libtiff's strict decode, which counts any error or warning as damage.
#include "g4_reference.h"
#include "support/damaged_pages.h"

#include "../bench/sample_pages.h"
#include "platform/imaging/g4_check.h"
#include "platform/imaging/tiff_io.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace kavo::imaging;

namespace {

struct Page {
    std::string name;
    QByteArray g4;
    uint32_t width, rows;
};

Page coded(std::string name, const PixPtr& pix)
{
    return {std::move(name), encodeG4(Image(adopt(pixClone(pix.get())))), uint32_t(pixGetWidth(pix.get())),
            uint32_t(pixGetHeight(pix.get()))};
}

// A small scanned page and an A4 text page at 300 dpi.
const std::vector<Page>& pages()
{
    static const std::vector<Page> p = {coded("scanned page", kavo::test::scannedPage(2)),
                                        coded("A4 text page", kavo::bench::textPage(5))};
    return p;
}

bool walk(const QByteArray& s, uint32_t width, uint32_t rows)
{
    return g4DecodesCleanly(reinterpret_cast<const unsigned char*>(s.constData()), size_t(s.size()), width, rows);
}

bool libtiff(const QByteArray& s, uint32_t width, uint32_t rows)
{
    return testutil::libtiffDecodesG4Cleanly(reinterpret_cast<const unsigned char*>(s.constData()), size_t(s.size()),
                                             width, rows);
}

QByteArray overwritten(QByteArray s, qsizetype at, const QByteArray& with)
{
    return s.replace(at, with.size(), with);
}

QByteArray bitFlipped(QByteArray s, qsizetype bit)
{
    s[bit / 8] = char(uchar(s[bit / 8]) ^ (0x80u >> (bit % 8)));
    return s;
}

// The data with its bits from `bit` on moved: one bit left out there, or a
// 1 put in (the code of a line that copies the line above it).
QByteArray bitsMoved(const QByteArray& s, qsizetype bit, bool insertOne)
{
    std::string bits;
    for (const char c : s)
        for (int b = 7; b >= 0; --b) bits += (uchar(c) >> b) & 1 ? '1' : '0';
    if (insertOne)
        bits.insert(size_t(bit), 1, '1');
    else
        bits.erase(size_t(bit), 1);
    QByteArray out((qsizetype(bits.size()) + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i] == '1') out[qsizetype(i / 8)] = char(uchar(out[qsizetype(i / 8)]) | (0x80u >> (i % 8)));
    return out;
}

}  // namespace

// Each kind of damage at several places of each page, read at the page's
// own size unless the case says otherwise. A line too short or too long is
// the page's data read at one pixel more or less: libtiff decodes such a
// strip with a warning for every line, which counts as damage. The codes
// after the last line (the end-of-block code, padding, anything after) are
// read by neither, so damage there leaves the page whole.
TEST(G4CheckDamage, EveryKindOfDamageGetsLibtiffsVerdict)
{
    enum Verdict { Damaged, Whole };
    struct Case {
        std::string name;
        QByteArray data;
        uint32_t width, rows;
        Verdict verdict;
    };
    for (const Page& page : pages()) {
        const QByteArray& s = page.g4;
        const qsizetype n = s.size();
        const uint32_t w = page.width, h = page.rows;
        ASSERT_GT(n, 1000);
        ASSERT_EQ(s.left(2), QByteArray(2, char(0xFF))) << page.name << " starts with 16 blank lines";
        std::vector<Case> cases = {
            {"as written", s, w, h, Whole},
            {"lines one pixel short", s, w + 1, h, Damaged},
            {"lines one pixel too long", s, w - 1, h, Damaged},
            {"lines 8 pixels short", s, w + 8, h, Damaged},
            {"one line fewer than the page", s, w, h + 1, Damaged},
            {"the end-of-block code overwritten", overwritten(s, n - 2, QByteArray("\xA5\x5A", 2)), w, h, Whole},
            {"the end-of-block code zeroed", overwritten(s, n - 2, QByteArray(2, '\0')), w, h, Whole},
            {"junk after the end-of-block code", s + QByteArray("\x12\x34\xFF\x00 junk \x80", 12), w, h, Whole},
            {"empty", QByteArray(), w, h, Damaged},
            {"the first byte only", s.left(1), w, h, Damaged},
            // The blank lines at the top are one V0 code each, a run of them
            // from one line into the next.
            {"a blank line at the top left out", bitsMoved(s, 0, false), w, h, Damaged},
            {"a blank line at the top added (the last line is not read)", bitsMoved(s, 0, true), w, h, Whole},
            {"a bit flipped among the blank lines at the top", bitFlipped(s, 5), w, h, Damaged},
        };
        for (const int tenth : {1, 3, 5, 7, 9}) {
            const qsizetype at = n * tenth / 10;
            const std::string where = " at " + std::to_string(tenth) + "/10";
            cases.push_back({"a 16-bit word zeroed" + where, overwritten(s, at & ~1, QByteArray(2, '\0')), w, h, Damaged});
            cases.push_back({"a 32-bit word zeroed" + where, overwritten(s, at & ~3, QByteArray(4, '\0')), w, h, Damaged});
            cases.push_back({"64 bytes zeroed" + where, overwritten(s, at, QByteArray(64, '\0')), w, h, Damaged});
            cases.push_back({"cut short" + where, s.left(at), w, h, Damaged});
            // Eight V0 codes in place of other codes (on the first byte
            // there that holds some): lines that copy ahead.
            qsizetype notOnes = at;
            while (uchar(s[notOnes]) == 0xFF) ++notOnes;
            cases.push_back(
                {"a byte of ones" + where, overwritten(s, notOnes, QByteArray(1, char(0xFF))), w, h, Damaged});
        }
        cases.push_back({"cut in the last line", s.left(n - 5), w, h, Damaged});
        for (const Case& c : cases) {
            SCOPED_TRACE(page.name + ": " + c.name);
            const bool reference = libtiff(c.data, c.width, c.rows);
            EXPECT_EQ(reference, c.verdict == Whole);
            EXPECT_EQ(walk(c.data, c.width, c.rows), reference);
        }
    }
}

// One bit flipped at every position of a stretch and at random positions
// over each page: the check and libtiff agree on "damaged or not" every
// time. A flip that libtiff takes without a word gives another picture of
// the page's own size (as when a pass code turns into a vertical code that
// lands at the same place): nothing in the data shows such damage, and the
// check takes it as libtiff does.
TEST(G4CheckDamage, FlippedBitsGetLibtiffsVerdict)
{
    std::mt19937 rng(20261213);
    for (const Page& page : pages()) {
        const qsizetype bitCount = page.g4.size() * 8;
        std::vector<qsizetype> bits;
        for (qsizetype b = bitCount / 3; b < bitCount / 3 + 96; ++b) bits.push_back(b);  // every bit of 12 bytes
        for (int i = 0; i < 128; ++i) bits.push_back(qsizetype(rng() % uint64_t(bitCount)));
        int damaged = 0;
        for (const qsizetype bit : bits) {
            const QByteArray d = bitFlipped(page.g4, bit);
            const bool reference = libtiff(d, page.width, page.rows);
            damaged += reference ? 0 : 1;
            ASSERT_EQ(walk(d, page.width, page.rows), reference) << page.name << ", bit " << bit << " flipped";
        }
        // Most flips are seen: the sweep would show a check that passes too much.
        EXPECT_GT(damaged, int(bits.size()) * 3 / 4) << page.name;
    }
}
