// xscreenshot <file.png>: writes what the X display shows (its root window) as an opaque PNG,
// so tests look at the game the way a person in front of the screen would.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    // Exit status 2 marks a usage error; the failures below return 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: xscreenshot <file.png>\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xscreenshot: no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    // Reads the whole root window, its size taken from its attributes, in Z format across all
    // planes.
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "xscreenshot: the screen could not be read\n");
        XCloseDisplay(display);
        return 1;
    }
    // Packed 3-byte RGB rows with no padding, sized in size_t before multiplying: a 1920×1080
    // screen takes 6,220,800 bytes.
    std::vector<unsigned char> rgb(static_cast<std::size_t>(image->width) *
                                   static_cast<std::size_t>(image->height) * 3);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            unsigned char* out = &rgb[(static_cast<std::size_t>(y) * image->width + x) * 3];
            // With masks 0xff0000, 0x00ff00 and 0x0000ff, the fixed shifts turn pixel 0x336699
            // into bytes 0x33, 0x66 and 0x99.
            out[0] = static_cast<unsigned char>((pixel & image->red_mask) >> 16);
            out[1] = static_cast<unsigned char>((pixel & image->green_mask) >> 8);
            out[2] = static_cast<unsigned char>(pixel & image->blue_mask);
        }
    }
    const int written =
        stbi_write_png(argv[1], image->width, image->height, 3, rgb.data(), image->width * 3);
    XDestroyImage(image);
    XCloseDisplay(display);
    // The row stride passed above is width*3, matching the packed buffer; stbi_write_png returns 0
    // when it fails, which becomes exit status 1.
    return written != 0 ? 0 : 1;
}
