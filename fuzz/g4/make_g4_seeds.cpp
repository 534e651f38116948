// Writes the seed corpus of the G4 walker's fuzz target into the folder given:
// pages of libtiff's encoder (text-like blocks, noise, stripes, all black)
// as width, row count and G4 data.
#include <tiffio.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The G4 strip libtiff's encoder makes of the page (1 = black, MinIsWhite).
std::vector<unsigned char> encode(int w, int h, const std::function<bool(int, int)>& ink)
{
    const int fd = memfd_create("g4-seed", MFD_CLOEXEC);
    TIFF* t = TIFFFdOpen(dup(fd), "g4-seed", "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    std::vector<unsigned char> row(size_t(w + 7) / 8);
    for (int y = 0; y < h; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < w; ++x)
            if (ink(x, y)) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
        TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    TIFFClose(t);
    lseek(fd, 0, SEEK_SET);
    TIFF* r = TIFFFdOpen(fd, "g4-seed", "r");
    std::vector<unsigned char> raw(size_t(TIFFRawStripSize(r, 0)));
    TIFFReadRawStrip(r, 0, raw.data(), tmsize_t(raw.size()));
    TIFFClose(r);
    return raw;
}

void put(const std::string& dir, const char* name, int w, int h, const std::function<bool(int, int)>& ink)
{
    const std::vector<unsigned char> g4 = encode(w, h, ink);
    // The target reads width - 1 and rows - 1 (mod 1200 and 300).
    const unsigned char head[4] = {uint8_t((w - 1) & 0xFF), uint8_t((w - 1) >> 8), uint8_t((h - 1) & 0xFF),
                                   uint8_t((h - 1) >> 8)};
    if (FILE* f = std::fopen((dir + '/' + name).c_str(), "wb")) {
        std::fwrite(head, 1, 4, f);
        std::fwrite(g4.data(), 1, g4.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    mkdir(dir.c_str(), 0755);
    std::mt19937 rng(5);
    put(dir, "text", 600, 120, [](int x, int y) { return y % 20 > 6 && y % 20 < 16 && (x + y / 20 * 13) % 37 < 20; });
    put(dir, "noise", 97, 60, [&](int, int) { return rng() % 100 < 30; });
    put(dir, "sparse", 1100, 40, [&](int, int) { return rng() % 100 < 2; });
    put(dir, "stripes", 64, 64, [](int x, int y) { return (x + y) % 9 < 4; });
    put(dir, "black", 33, 9, [](int, int) { return true; });
    put(dir, "long-runs", 1199, 5, [](int x, int y) { return x > 3 + y && x < 1190; });
    return 0;
}
