/*
 * Supplies the values that tests compare against and the reading back of frame buffers.
 * result_for() builds an expected result file from answer_key, while cell() turns screen pixels
 * into the same text layout that glyph() makes from the font, so the two strings can be compared
 * directly. The one-argument put_items() goes through the general one with a fixed picture.
 */
#include <stdio.h>

#include <stdexcept>

#include "cut/cut.h"
#include "driver/driver.h"
#include "pc/host/font.h"
#include "pc/host/host.h"
#include "pc.h"
#include "pictures/pictures.h"
#include "support.h"

const std::string enter(1, char(key_enter));
const std::string esc(1, char(key_esc));
// The braced list keeps the leading 0 byte, which a plain string literal converted to std::string
// would end at.
const std::string up = {'\0', char(key_up)};
const std::string down = {'\0', char(key_down)};
const std::string left = {'\0', char(key_left)};
const std::string right = {'\0', char(key_right)};

std::string enters(int count)
{
    return std::string(size_t(count), char(key_enter));
}

std::string result_for(const std::string &answers)
{
    std::string r;
    for (int s = 0; s < series_count; s++) {
        int score = 0;
        for (int j = 0; j < series_items; j++) {
            size_t i = size_t(s * series_items + j);
            // at() throws std::out_of_range when there are fewer answers than items; a match adds
            // 1.
            score += answers.at(i) == answer_key[i];
        }
        char two[12];
        // The padding keeps scores below 100 two characters wide: 9 becomes " 9" and 12 becomes
        // "12", with no separator between them.
        snprintf(two, sizeof two, "%2d", score);
        r += two;
    }
    return r + '\0';
}

const std::string earlier_result = std::string("12 910 7 0") + '\0';

const std::string cannot_write_text = "Не могу записать файл qz_reslt.dat";
const std::string mono_text = "Нельзя работать на монохромном адаптере.";
const std::string hint_text = "↑↓→←-управление курсором, ENTER-выбор\nESC-аварийный выход";

std::string cannot_open_text(const std::string &name)
{
    return "Не могу открыть файл " + name;
}

std::string cp866(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        uint8_t c = uint8_t(utf8[i]);
        // The lead byte gives the length, and each later byte adds six bits. Ж is d0 96: 0x10 << 6
        // | 0x16 gives 0x416.
        int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : 3;
        uint16_t u = n == 1 ? c : n == 2 ? c & 0x1f : c & 0x0f;
        for (int k = 1; k < n; k++)
            u = uint16_t(u << 6 | (utf8.at(i + size_t(k)) & 0x3f));
        i += size_t(n);
        int code = u;
        if (u >= 0x80) {
            code = 0;
            while (code < 256 && cp866_unicode[code] != u)
                code++;
            if (code == 256)
                throw std::runtime_error("not in code page 866: " + utf8);
        }
        out += char(code);
    }
    return out;
}

void put_items(const std::string &folder, const std::function<std::vector<uint8_t>(int)> &picture,
               int width, int height)
{
    for (int16_t i = 0; i < item_count; i++) {
        char name[10];
        std::string path = folder + "/" + item_file_name(i, name);
        if (!cut_write(path, picture(i), width, height))
            throw std::runtime_error("cannot write " + path);
    }
}

void put_items(const std::string &folder)
{
    put_items(folder, [](int) { return std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1}; }, 4, 2);
}

uint8_t pixel(const std::string &video, int x, int y)
{
    // The size is checked first because host_pixel() gets only a bare pointer.
    if (video.size() != size_t(pc_video_size))
        throw std::runtime_error("not a frame buffer: " + std::to_string(video.size()) + " bytes");
    return host_pixel(reinterpret_cast<const uint8_t *>(video.data()), int16_t(x), int16_t(y));
}

std::string cell(const std::string &video, int col, int row)
{
    std::string s;
    for (int j = 0; j < 8; j++) {
        for (int i = 0; i < 8; i++) {
            uint8_t c = pixel(video, col * 8 + i, row * 8 + j);
            s += c ? char('0' + c) : '.';
        }
        s += '\n';
    }
    return s;
}

std::string glyph(uint8_t code)
{
    std::string s;
    for (int j = 0; j < 8; j++) {
        // Bit 7 is the leftmost pixel, so a row of 0xc0 reads "33......".
        for (int i = 0; i < 8; i++)
            s += cp866_font[code][j] >> (7 - i) & 1 ? '3' : '.';
        s += '\n';
    }
    return s;
}
