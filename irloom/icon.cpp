// The two button icons: a 65 x 30 frame, two bits a pixel.
#include "ccf.h"

#include <cstdlib>

namespace {
// With four two-bit pixels a byte, the 65 pixels take 17 bytes, and each row holds 18.
constexpr int kIconRowBytes = 18;
constexpr int kIconWidth = 65;
constexpr int kIconHeight = 30;
constexpr int kFrameColor = 15;   // only the low two bits count: 3
constexpr int kReleasedColor = 0;
constexpr int kPressedColor = 5;  // low two bits: 1

uint32_t write_icon(t_ccf* ccf, const unsigned char* bitmap, size_t bitmap_size) {
    uint32_t pos = ccf_tell(ccf);
    s_ccficon icon;
    // The size covers the 8-byte header and the bitmap: 8 + 540 = 548.
    be16_set(&icon.size, uint16_t(sizeof icon + bitmap_size));
    be16_set(&icon.width, kIconWidth);
    be16_set(&icon.height, kIconHeight);
    be16_set(&icon.type, 0x0100);
    ccf_write(ccf, &icon, sizeof icon);
    ccf_write(ccf, bitmap, bitmap_size);
    // The icon's starting position, which the buttons later refer to.
    return pos;
}
}  // namespace

void fill_button(unsigned char* buff, int w, int img_width, int img_height, int border_color, int main_color) {
    for (int r = 0; r < img_height; ++r) {
        for (int c = 0; c < img_width; ++c) {
            // The frame is two pixels thick: rows 0, 1, 28 and 29 and columns 0, 1, 63 and 64.
            bool inside = r > 1 && r < img_height - 2 && c > 1 && c < img_width - 2;
            int color = (inside ? main_color : border_color) & 3;
            // Pixel c lands in byte c / 4, with the leftmost pixel in the top bits: c = 5 goes to
            // byte 1, shifted by 4. The bits are ORed in, so the buffer must start zeroed, as
            // ccf_alloc leaves it.
            buff[r * w + c / 4] |= static_cast<unsigned char>(color << (6 - 2 * (c % 4)));
        }
    }
}

void icon_button_create(t_ccf* ccf) {
    const size_t size = size_t(kIconRowBytes) * kIconHeight;
    auto* bitmap = static_cast<unsigned char*>(ccf_alloc(size));
    try {
        fill_button(bitmap, kIconRowBytes, kIconWidth, kIconHeight, kFrameColor, kReleasedColor);
        ccf->released_icon = int(write_icon(ccf, bitmap, size));
        // ORed over the released bitmap: the frame stays, the inside gains colour 1.
        fill_button(bitmap, kIconRowBytes, kIconWidth, kIconHeight, kFrameColor, kPressedColor);
        ccf->pressed_icon = int(write_icon(ccf, bitmap, size));
    } catch (...) {
        std::free(bitmap);
        throw;
    }
    std::free(bitmap);
}
