#pragma once

#include <cstddef>

// One file of the start page, held in the executable.
struct BarePage {
    const char* path;
    const char* mime_type;
    const unsigned char* data;
    std::size_t size;
};

extern const BarePage bare_pages[2];
