/*
 * Carries pixels between NumPy arrays and the core's Image. picture_array makes the checks once
 * and notes the data pointer and byte steps; the readers then work by pointer arithmetic on those,
 * which is why they can run without the GIL. load_row yields 8-bit levels and feeds picture_rows,
 * KeptRows and image_of, while byte_row and samples_of hand over samples unreduced. On the way out
 * an array is allocated with the GIL held, then filled through its raw pointer.
 */
#include "picture_arrays.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "pixel_bytes.h"
#include "sample_levels.h"

namespace {

// Follows Python's tuple notation, so one dimension of 5 reads "(5,)" and three read "(4, 6, 2)".
std::string shape_text(const py::array& a) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i) text += (i ? ", " : "") + std::to_string(a.shape(i));
    return text + (a.ndim() == 1 ? ",)" : ")");
}

template <typename Sample>
Sample sample_at(const PictureArray& p, int row, int col, int channel) {
    Sample value;
    // A view's strides can put a uint16 at an odd address, so the bytes are copied out instead of
    // dereferenced. Steps are signed: a flipped view walks backwards from origin.
    std::memcpy(&value, p.origin + row * p.row_step + col * p.col_step + channel * p.channel_step,
                sizeof value);
    return value;
}

// One row of a picture whose pixels lie three bytes apart, channels one apart: the
// fast conversion of whole rows.
bool packed_rows(const PictureArray& p) {
    // row_step plays no part, since each row's start is computed separately; cropped or
    // upside-down views still take the fast path.
    return p.bits == 8 && !p.grey && p.col_step == 3 && p.channel_step == 1;
}

}  // namespace

PictureArray picture_array(const py::handle& image, const char* what, bool deep_allowed) {
    const std::string name = what;
    if (!py::isinstance<py::array>(image))
        throw py::type_error(name + " must be a NumPy array, not " +
                             std::string(py::str(image.get_type().attr("__name__"))));
    PictureArray p;
    p.array = py::reinterpret_borrow<py::array>(image);
    // These tests match the element type without converting, so an int64 or float array is
    // refused, not cast.
    if (py::isinstance<py::array_t<uint8_t>>(image))
        p.bits = 8;
    else if (deep_allowed && py::isinstance<py::array_t<uint16_t>>(image))
        p.bits = 16;
    else
        throw py::type_error(name + " must be an array of " +
                             (deep_allowed ? "uint8 or uint16" : "uint8") + ", not " +
                             std::string(py::str(p.array.dtype())));
    const py::array& a = p.array;
    // shape(2) may be asked only once three dimensions are known; an H x W x 4 array fails here.
    if (!(a.ndim() == 2 || (a.ndim() == 3 && a.shape(2) == 3)))
        throw py::value_error(name + " must be H x W (grey) or H x W x 3 (colour), not " +
                              shape_text(a));
    if (a.shape(0) == 0 || a.shape(1) == 0) throw py::value_error(name + " has no pixels");
    constexpr py::ssize_t largest = std::numeric_limits<int>::max();
    if (a.shape(0) > largest || a.shape(1) > largest)
        throw py::value_error(name + " is too large: " + shape_text(a));
    p.origin = static_cast<const char*>(a.data());
    p.rows = static_cast<int>(a.shape(0));
    p.cols = static_cast<int>(a.shape(1));
    p.grey = a.ndim() == 2;
    p.row_step = a.strides(0);
    p.col_step = a.strides(1);
    // A grey array has no third stride. Step 0 makes channels 0, 1 and 2 all read the same sample,
    // which gives equal red, green and blue.
    p.channel_step = p.grey ? 0 : a.strides(2);
    return p;
}

void load_row(const PictureArray& p, int row, Pixel* out) {
    if (packed_rows(p)) {
        bytes_to_channels(reinterpret_cast<const uint8_t*>(p.origin + row * p.row_step),
                          3 * static_cast<std::size_t>(p.cols), out);
        return;
    }
    for (int j = 0; j < p.cols; ++j)
        for (int c = 0; c < 3; ++c) {
            const int value = p.bits == 8 ? sample_at<uint8_t>(p, row, j, c)
                                          : sample_level(sample_at<uint16_t>(p, row, j, c), 16);
            (c == 0 ? out[j].r : c == 1 ? out[j].g : out[j].b) = value;
        }
}

const uint8_t* byte_row(const PictureArray& p, int row, uint8_t* scratch) {
    const int step = p.grey ? 1 : 3;
    const char* from = p.origin + row * p.row_step;
    // scratch stays untouched on this path, so callers must read through the returned pointer. The
    // picture must be 8-bit.
    if (p.col_step == step && (p.grey || p.channel_step == 1))
        return reinterpret_cast<const uint8_t*>(from);
    for (int j = 0; j < p.cols; ++j)
        for (int c = 0; c < step; ++c) scratch[j * step + c] = sample_at<uint8_t>(p, row, j, c);
    return scratch;
}

MadeRows picture_rows(const PictureArray& p) {
    // The lambda holds the picture by reference, so the picture must outlive the returned rows.
    return MadeRows(p.cols, 4, [&p](int row, Pixel* out) { load_row(p, row, out); });
}

KeptRows::KeptRows(const PictureArray& picture, int kept)
    : picture_(picture),
      rows_(static_cast<std::size_t>(picture.cols) * static_cast<std::size_t>(kept)),
      made_(static_cast<std::size_t>(kept), -1),
      used_(made_.size(), 0) {}

ScanRows KeptRows::scan() {
    return ScanRows{picture_.rows, picture_.cols, [this](int r) { return row(r); }};
}

// One pass finds either the row itself or the place used longest ago. With four places, asking for
// 0, 1, 2, 3, 0, 4 leaves use times 5, 2, 3, 4, so row 4 replaces row 1. Empty places have time 0
// and fill first. A returned pointer stays good while fewer than `kept` other rows are asked for.
const Pixel* KeptRows::row(int r) {
    std::size_t place = 0;
    for (std::size_t k = 0; k < made_.size(); ++k) {
        if (made_[k] == r) {
            place = k;
            break;
        }
        if (used_[k] < used_[place]) place = k;
    }
    Pixel* out = rows_.data() + place * static_cast<std::size_t>(picture_.cols);
    if (made_[place] != r) {
        load_row(picture_, r, out);
        made_[place] = r;
    }
    used_[place] = ++now_;
    return out;
}

Image image_of(const PictureArray& p) {
    Image image(p.rows, p.cols);
    for (int i = 0; i < p.rows; ++i) load_row(p, i, image.row_data(i));
    return image;
}

// Needs a 16-bit picture: on uint8 data each read would span two bytes.
Image samples_of(const PictureArray& p) {
    Image image(p.rows, p.cols);
    for (int i = 0; i < p.rows; ++i) {
        Pixel* out = image.row_data(i);
        for (int j = 0; j < p.cols; ++j)
            out[j] = Pixel{sample_at<uint16_t>(p, i, j, 0), sample_at<uint16_t>(p, i, j, 1),
                           sample_at<uint16_t>(p, i, j, 2)};
    }
    return image;
}

py::array_t<uint16_t> deep_array_of(const Image& image) {
    py::array_t<uint16_t> out(
        {py::ssize_t{image.n_rows}, py::ssize_t{image.n_cols}, py::ssize_t{3}});
    uint16_t* samples = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        // Without the clamp the cast would wrap, turning 70000 into 4464.
        const auto sample = [](int v) { return static_cast<uint16_t>(std::clamp(v, 0, 65535)); };
        for (int i = 0; i < image.n_rows; ++i) {
            const Pixel* row = image.row_data(i);
            uint16_t* to = samples + 3 * static_cast<std::size_t>(i) * image.n_cols;
            for (int j = 0; j < image.n_cols; ++j) {
                to[3 * j] = sample(row[j].r);
                to[3 * j + 1] = sample(row[j].g);
                to[3 * j + 2] = sample(row[j].b);
            }
        }
    }
    return out;
}

py::array_t<uint8_t> new_picture(int rows, int cols, bool grey) {
    // The elements are not set here; the caller has to write every row.
    if (grey) return py::array_t<uint8_t>({py::ssize_t{rows}, py::ssize_t{cols}});
    return py::array_t<uint8_t>({py::ssize_t{rows}, py::ssize_t{cols}, py::ssize_t{3}});
}

void store_row(uint8_t* bytes, int cols, int row, const Pixel* pixels, bool grey) {
    const std::size_t n = static_cast<std::size_t>(cols);
    uint8_t* out = bytes + static_cast<std::size_t>(row) * n * (grey ? 1 : 3);
    if (!grey) {
        channels_to_bytes(pixels, 3 * n, out);
        return;
    }
    // The cast keeps the low 8 bits, so 300 becomes 44; results that may leave 0..255 must be
    // clamped beforehand.
    for (std::size_t j = 0; j < n; ++j) out[j] = static_cast<uint8_t>(pixels[j].r);
}

// The table needs 256 entries, as any byte may index it, and it serves all channels alike. Gapless
// rows run as one flat loop, whether grey or colour.
void map_levels(const PictureArray& p, const uint8_t* table, uint8_t* bytes) {
    const int channels = p.grey ? 1 : 3;
    const std::size_t row_size = static_cast<std::size_t>(p.cols) * channels;
    const bool packed = p.col_step == channels && (p.grey || p.channel_step == 1);
    for (int i = 0; i < p.rows; ++i) {
        uint8_t* out = bytes + static_cast<std::size_t>(i) * row_size;
        if (packed) {
            const auto* in = reinterpret_cast<const uint8_t*>(p.origin + i * p.row_step);
            for (std::size_t k = 0; k < row_size; ++k) out[k] = table[in[k]];
            continue;
        }
        for (int j = 0; j < p.cols; ++j)
            for (int c = 0; c < channels; ++c)
                out[j * channels + c] = table[sample_at<uint8_t>(p, i, j, c)];
    }
}

py::array_t<uint8_t> array_of(const Image& image, bool grey) {
    py::array_t<uint8_t> out = new_picture(image.n_rows, image.n_cols, grey);
    uint8_t* bytes = out.mutable_data();
    {
        py::gil_scoped_release unlocked;
        for (int i = 0; i < image.n_rows; ++i)
            store_row(bytes, image.n_cols, i, image.row_data(i), grey);
    }
    return out;
}
