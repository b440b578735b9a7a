// xwindow: the little X11 help the screenshot script needs, without extra packages.
//   xwindow wait TITLE [SECONDS]   waits until a viewable window whose name contains TITLE
//                                  exists; prints its root position and size "x y w h"
//   xwindow shot TITLE OUT.png     saves that window's pixels, as shown on the screen
//   xwindow click X Y              a left click at root position (X, Y), through the XTEST
//                                  extension (libXtst, loaded at run time)
// Exit status 0 on success, 1 otherwise, with a message on standard error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

struct Found {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// Depth-first over the window tree; the first viewable window whose name holds the title.
bool findWindow(Display* display, Window window, const char* title, Found* found) {
    XWindowAttributes attributes;
    char* name = nullptr;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        XFetchName(display, window, &name) && name) {
        const bool match = std::strstr(name, title) != nullptr;
        XFree(name);
        if (match) {
            Window child;
            found->window = window;
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &found->x,
                                  &found->y, &child);
            found->width = attributes.width;
            found->height = attributes.height;
            return true;
        }
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return false;
    bool result = false;
    for (unsigned int i = 0; i < count && !result; ++i) {
        result = findWindow(display, children[i], title, found);
    }
    if (children)
        XFree(children);
    return result;
}

bool waitForWindow(Display* display, const char* title, double seconds, Found* found) {
    for (double waited = 0; waited <= seconds; waited += 0.2) {
        if (findWindow(display, DefaultRootWindow(display), title, found))
            return true;
        usleep(200000);
    }
    return false;
}

int shot(Display* display, const char* title, const char* out) {
    Found w;
    if (!waitForWindow(display, title, 0, &w)) {
        std::fprintf(stderr, "xwindow: no window named '%s'\n", title);
        return 1;
    }
    // Read from the root window: what the screen shows there, GL content included.
    XImage* image = XGetImage(display, DefaultRootWindow(display), w.x, w.y, w.width, w.height,
                              AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "xwindow: cannot read the window's pixels\n");
        return 1;
    }
    cv::Mat picture(w.height, w.width, CV_8UC3);
    for (int y = 0; y < w.height; ++y) {
        for (int x = 0; x < w.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            picture.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(p & 0xff), static_cast<uchar>((p >> 8) & 0xff),
                          static_cast<uchar>((p >> 16) & 0xff));
        }
    }
    XDestroyImage(image);
    if (!cv::imwrite(out, picture, {cv::IMWRITE_PNG_COMPRESSION, 9})) {
        std::fprintf(stderr, "xwindow: cannot write '%s'\n", out);
        return 1;
    }
    return 0;
}

int click(Display* display, int x, int y) {
    using Motion = int (*)(Display*, int, int, int, unsigned long);
    using Button = int (*)(Display*, unsigned int, Bool, unsigned long);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    Motion motion = xtst ? reinterpret_cast<Motion>(dlsym(xtst, "XTestFakeMotionEvent")) : nullptr;
    Button button = xtst ? reinterpret_cast<Button>(dlsym(xtst, "XTestFakeButtonEvent")) : nullptr;
    if (!motion || !button) {
        std::fprintf(stderr, "xwindow: no XTEST library (libXtst.so.6)\n");
        return 1;
    }
    motion(display, -1, x, y, 0);
    button(display, 1, True, 0);
    button(display, 1, False, 50);
    XFlush(display);
    XSync(display, False);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xwindow: no X display\n");
        return 1;
    }
    int status = 1;
    if (command == "wait" && argc >= 3) {
        Found w;
        if (waitForWindow(display, argv[2], argc > 3 ? std::atof(argv[3]) : 30.0, &w)) {
            std::printf("%d %d %d %d\n", w.x, w.y, w.width, w.height);
            status = 0;
        } else {
            std::fprintf(stderr, "xwindow: no window named '%s' appeared\n", argv[2]);
        }
    } else if (command == "shot" && argc == 4) {
        status = shot(display, argv[2], argv[3]);
    } else if (command == "click" && argc == 4) {
        status = click(display, std::atoi(argv[2]), std::atoi(argv[3]));
    } else {
        std::fprintf(stderr,
                     "usage: xwindow wait TITLE [SECONDS] | shot TITLE OUT.png | click X Y\n");
    }
    XCloseDisplay(display);
    return status;
}
