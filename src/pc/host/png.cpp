// A PNG of the frame buffer: 320 x 200 RGB, its image data in stored (uncompressed) deflate
// blocks, which every reader takes and which needs no compression library.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "host.h"

namespace {

// Filled by the first call of crc. Entry 1 serves as the filled mark, since entry 0 is zero even
// in a finished table.
uint32_t crc_table[256];

// Returns the running value without the final inversion, which chunk applies before storing it.
uint32_t crc(const uint8_t *p, size_t n, uint32_t c = 0xffffffff)
{
    if (!crc_table[1])
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t v = i;
            for (int k = 0; k < 8; k++)
                v = v & 1 ? 0xedb88320 ^ (v >> 1) : v >> 1;
            crc_table[i] = v;
        }
    for (size_t i = 0; i < n; i++)
        c = crc_table[(c ^ p[i]) & 0xff] ^ (c >> 8);
    return c;
}

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

// The length counts the data alone, while the CRC covers the type and the data but not the length,
// so start is taken after the length is written.
void chunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data)
{
    put32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, ~crc(out.data() + start, out.size() - start));
}

}

bool host_write_png(const char *path, const uint8_t *video)
{
    const int16_t w = pc_screen_width, h = pc_screen_height;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const uint8_t *c = host_palette[host_pixel(video, int16_t(x), int16_t(y))];
            rgb.insert(rgb.end(), c, c + 3);
        }
    return host_write_rgb_png(path, w, h, rgb.data());
}

bool host_write_rgb_png(const char *path, int16_t w, int16_t h, const uint8_t *rgb)
{
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; y++) {
        raw.push_back(0);   // no filter
        raw.insert(raw.end(), rgb + size_t(y) * size_t(w) * 3, rgb + size_t(y + 1) * size_t(w) * 3);
    }

    std::vector<uint8_t> z = {0x78, 0x01};
    // A stored block's length field has 16 bits, so the data is cut at 65535 bytes. A 320 x 200
    // picture gives 200 rows of 961 bytes, 192200 in all: blocks of 65535, 65535 and 61130.
    for (size_t at = 0; at < raw.size(); at += 65535) {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        // The last block is flagged 1. Stored data ends on a byte boundary, so each block's header
        // bits and their padding fill exactly one byte.
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        // The length is followed by its complement, both low byte first, unlike the big-endian
        // numbers of put32.
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    }
    // Adler-32 of the uncompressed rows, filter bytes included, not of the deflate blocks.
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);

    std::vector<uint8_t> header;
    put32(header, w);
    put32(header, h);
    header.insert(header.end(), {8, 2, 0, 0, 0});   // 8-bit RGB

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});

    FILE *f = fopen(path, "wb");
    if (!f)
        return false;
    bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first so that the file is closed even after a short write; it also reports
    // buffered data that could not be written.
    return fclose(f) == 0 && ok;
}
