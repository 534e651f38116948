#pragma once
// Turns the frames a scanner sends for one page into an Image: grey of 1, 8
// or 16 bits, interleaved RGB of 1, 8 or 16 bits per sample, and the three
// single-colour frames of a three-pass scanner. A frame whose height is not
// known in advance (hand scanners, feeders with length detection) takes as
// many lines as arrive. 16-bit samples (machine byte order) keep their high
// byte; 1-bit grey keeps 1 as black; 1-bit colour gives full or no intensity
// per sample.
//
// A single-frame page (grey or interleaved colour) of known height goes
// straight into the page image line by line as its data arrives: the frame
// is never held whole beside the page, which spares a copy and the memory
// of a second page-sized buffer (written afresh for every page). Frames of
// unknown height and the single-colour frames of three-pass scanners are
// held until the page is complete.
#include "platform/imaging/image.h"

#include <QByteArray>
#include <vector>

namespace kavo::scanner {

enum class FrameKind { Gray, Rgb, Red, Green, Blue };

struct FrameFormat {
    FrameKind kind = FrameKind::Gray;
    int depth = 8;           // bits per sample: 1, 8 or 16
    int pixelsPerLine = 0;
    int bytesPerLine = 0;    // may hold padding after the pixels
    int lines = -1;          // -1: not known until the frame ends
    bool lastFrame = true;
};

class PageAssembler {
public:
    // Starts a frame; false (and nothing kept) when the format is not one we take.
    bool beginFrame(const FrameFormat& format);
    void append(const char* data, size_t length);
    // Ends the frame; false when it holds no whole line.
    bool endFrame();
    // True once the frame marked last has ended.
    bool complete() const { return complete_; }
    // The page with the given resolution; empty when the frames do not make one
    // (missing colour, sizes that differ, too large). Resets the assembler.
    imaging::Image takeImage(int dpiX, int dpiY);
    void reset();

private:
    struct Frame {
        FrameFormat format;
        QByteArray bytes;  // held frames only
        int lines = 0;
    };
    // The next whole line of the frame written into direct_.
    void putLine(const uint8_t* line);
    std::vector<Frame> frames_;
    bool complete_ = false;
    imaging::PixPtr direct_;  // the page the current frame goes straight into
    int directLines_ = 0;     // whole lines written into it
    QByteArray partial_;      // the start of a line split between two chunks
};

}  // namespace kavo::scanner
