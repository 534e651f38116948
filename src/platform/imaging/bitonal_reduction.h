#pragma once
// The screen copy of a 1-bit page reduced by 2, 4, 8 or 16: each pixel of
// the copy is the share of white in its square of the page, as grey, written
// straight into a 32-bit screen image. The grey levels and the copy's size
// are those of Leptonica's scale-to-grey (pixScaleToGray2/4/8/16), so the
// picture is the same as reducing a decoded page with it; but no full-size
// page and no grey page are made: the rows are taken one at a time, as a
// decoder gives them.
#include <QImage>

#include <cstdint>
#include <vector>

namespace kavo::imaging {

class BitonalReduction {
public:
    // A page of width x height reduced by factor (2, 4, 8 or 16). The copy
    // is written over `reuse` when that has its size and format already.
    BitonalReduction(int width, int height, int factor, QImage reuse = {});

    // Size of the copy a page of that size reduces to (empty when too small
    // or for another factor).
    static QSize reducedSize(int width, int height, int factor);

    // False when no copy can be made (size, factor, memory).
    bool ok() const { return !out_.isNull(); }

    // The page's next row: pixels from the most significant bit of the first
    // byte on, 1 is black; (width + 7) / 8 bytes.
    void addRow(const uint8_t* bits);

    // The copy (Format_RGB32), once every row was added.
    QImage take() { return std::move(out_); }

private:
    void writeRow(int y);

    int factor_ = 0, width_ = 0, row_ = 0;
    int used_ = 0;   // bytes of a page row that reach the copy
    int bytes_ = 0;  // the same in whole groups of 8 (the rest stays white)
    QImage out_;
    std::vector<uint8_t> band_;   // the page rows of the current row of the copy
    std::vector<uint32_t> line_;  // a row of the copy, padded to whole groups
    const uint32_t* colours_ = nullptr;  // count of black pixels -> screen colour
};

}  // namespace kavo::imaging
