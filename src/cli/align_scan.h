#pragma once

// The --align action as the command line runs it: the plates located wherever they lie
// when the usual cut matches poorly, or where the user says; the result scored, and
// trimmed when asked.

#include <optional>
#include <string>

#include "align.h"
#include "plate_layout.h"

struct AlignRequest {
    std::string postprocessing = "nothing";  // a finishing filter, as align() takes it
    double fraction = 0;
    bool subpix = false;
    double subpixel_k = 1;
    std::optional<GivenPlates> plates;  // --plates
    bool trim = false;                  // --trim
    bool refine = false;                // --refine
};

// Aligns the scan: the plates cut inside the frame lines near the thirds of its height,
// as align() cuts them, or at the given layout. When the usual cut matches poorly
// (poor_match) or reaches across a frame (cut_crosses_frames), the layouts find_plates
// locates are tried too, and the best scoring one is kept if it scores better.
// `record` receives what was found, scores included. With `deep` holding the scan's
// 16-bit samples (DeepImage::bits 16), everything is found on src's 8-bit levels as
// without it, and the picture is then composed, cropped and finished from those
// samples: 16-bit channels, record.bits 16.
// The scan is read a row at a time (scan_rows.h), never needed whole.
Image align_scan(const ScanRows& src, const AlignRequest& request, AlignmentRecord& record,
                 const DeepImage* deep = nullptr);
