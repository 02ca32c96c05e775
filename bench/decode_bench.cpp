// bench_decode DIR [benchmark options]: draw_picture on the emulated PC beside ImageMagick's
// CUT reader, item by item and over all sixty, on the same bytes in the same process.
//
// Our decoder is timed as the program uses it: the file opened with pc_file_open, decoded from
// the host's stdio buffer byte by byte, closed. ImageMagick reads the bytes from memory.
// open_close times pc_file_open and pc_file_close alone, to tell the file's cost from the decoding.
#include <benchmark/benchmark.h>
#include <Magick++.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "item_set.h"
#include "pc.h"
#include "pictures/pictures.h"

namespace {

std::vector<item_picture> items;
std::vector<Magick::Blob> blobs;

void decode(const item_picture &it)
{
    int16_t f = pc_file_open(it.name.c_str());
    draw_picture(f);
    pc_file_close(f);
}

void read_magick(const Magick::Blob &blob)
{
    Magick::Image image;
    image.magick("CUT");
    image.read(blob);
    benchmark::DoNotOptimize(image);
}

// The pixels ImageMagick's reader shows as ink; the two decoders must agree on them before
// their times are compared.
long magick_ink(const Magick::Blob &blob)
{
    Magick::Image image;
    image.magick("CUT");
    image.read(blob);
    size_t w = image.columns(), h = image.rows();
    std::vector<uint8_t> grey(w * h);
    image.write(0, 0, w, h, "I", Magick::CharPixel, grey.data());
    long n = 0;
    for (uint8_t g : grey)
        n += g != 0;
    return n;
}

void count(benchmark::State &state, long files, long bytes, long pixels)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["files"] = double(files);
    state.counters["bytes"] = double(bytes);
    state.counters["pixels"] = double(pixels);
    state.counters["pixels_per_second"] =
        benchmark::Counter(double(pixels), benchmark::Counter::kIsIterationInvariantRate);
}

void qz_item(benchmark::State &state, size_t i)
{
    for (auto _ : state)
        decode(items[i]);
    count(state, 1, long(items[i].bytes.size()), items[i].pixels);
}

void magick_item(benchmark::State &state, size_t i)
{
    for (auto _ : state)
        read_magick(blobs[i]);
    count(state, 1, long(items[i].bytes.size()), items[i].pixels);
}

long total_bytes()
{
    long n = 0;
    for (const item_picture &it : items)
        n += long(it.bytes.size());
    return n;
}

long total_pixels()
{
    long n = 0;
    for (const item_picture &it : items)
        n += it.pixels;
    return n;
}

void qz_all(benchmark::State &state)
{
    for (auto _ : state)
        for (const item_picture &it : items)
            decode(it);
    count(state, long(items.size()), total_bytes(), total_pixels());
}

void magick_all(benchmark::State &state)
{
    for (auto _ : state)
        for (const Magick::Blob &b : blobs)
            read_magick(b);
    count(state, long(items.size()), total_bytes(), total_pixels());
}

// What one core's memory gives: copying a buffer the size of the item set (in the caches,
// as the decoder's working set is) and one of 64 MB (from memory); bytes counted once.
void copy_bytes(benchmark::State &state, size_t size)
{
    std::vector<uint8_t> from(size, 1), to(size);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), size);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void open_close(benchmark::State &state)
{
    for (auto _ : state)
        pc_file_close(pc_file_open(items[0].name.c_str()));
}

}

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: bench_decode DIR [benchmark options]\n");
        return 2;
    }
    Magick::InitializeMagick(argv[0]);
    // One thread, as our decoder has.
    Magick::ResourceLimits::thread(1);
    items = load_items(argv[1]);
    for (const item_picture &it : items) {
        blobs.emplace_back(it.bytes.data(), it.bytes.size());
        long m = magick_ink(blobs.back());
        if (m != it.pixels) {
            fprintf(stderr, "bench_decode: %s: ImageMagick shows %ld ink pixels, qz %ld\n",
                    it.name.c_str(), m, it.pixels);
            return 1;
        }
    }
    benchmark::AddCustomContext("items", argv[1]);
    // Pairs side by side, so that a slow spell of the machine hits both of a pair.
    benchmark::RegisterBenchmark("qz/all", qz_all);
    benchmark::RegisterBenchmark("magick/all", magick_all);
    for (size_t i = 0; i < items.size(); i++) {
        std::string name = items[i].name.substr(0, items[i].name.find('.'));
        benchmark::RegisterBenchmark(("qz/" + name).c_str(), qz_item, i)->MinTime(0.05);
        benchmark::RegisterBenchmark(("magick/" + name).c_str(), magick_item, i)->MinTime(0.05);
    }
    benchmark::RegisterBenchmark("open_close", open_close);
    benchmark::RegisterBenchmark("copy/item_set", copy_bytes, size_t(total_bytes()));
    benchmark::RegisterBenchmark("copy/64MB", copy_bytes, size_t(64) << 20);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
