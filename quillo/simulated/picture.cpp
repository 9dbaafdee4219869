// Draws the simulated desktop's pen and touch frames as an SVG picture, and
// writes it.
//
// Points are kept in desktop pixels and placed in the picture only when it
// is written, so that a pen that strays off the displays widens the picture
// instead of leaving it. Every number in the picture is rounded to a tenth of
// a pixel, so the same run gives the same bytes on every system.
#include "simulated/picture.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cmdline/quote.h"
#include "simulated/output_file.h"

namespace quillo::sim {

using internal::reportOutputFailure;

namespace {

constexpr std::uint32_t flagInRange = 0x2, flagInContact = 0x4, flagCanceled = 0x8000,
                        flagDown = 0x10000, flagUp = 0x40000;
constexpr std::uint32_t penBarrel = 0x1, penInverted = 0x2, penEraser = 0x4;
constexpr std::uint32_t touchMaskPressure = 0x4;
constexpr std::uint32_t maxPressure = 1024;

// Picture pixels: the box the displays are fitted into, the margin around
// them, the narrowest picture (so that the caption fits), the caption band.
constexpr double fitWidth = 1200, fitHeight = 800, margin = 20, minWidth = 720;
constexpr double legendHeight = 28, captionLineHeight = 20, bottomPadding = 10;

// Stroke widths in tenths of a picture pixel: the lightest and the firmest
// touch.
constexpr std::uint8_t minWidthTenths = 10, maxWidthTenths = 60;

constexpr const char* background = "#ffffff";
constexpr const char* displayFill = "#f3f5f8";
constexpr const char* displayStroke = "#9aa5b1";
constexpr const char* labelColour = "#4a5561";
constexpr const char* textColour = "#333333";
constexpr const char* markColour = "#2e7d32";
constexpr const char* failedColour = "#d32f2f";
constexpr const char* canceledColour = "#9e9e9e";

const char* toolColour(Picture::Tool tool) {
    switch (tool) {
        case Picture::Tool::Barrel:
            return "#e07b00";
        case Picture::Tool::Eraser:
            return "#8e24aa";
        case Picture::Tool::Canceled:
            return canceledColour;
        case Picture::Tool::Pen:
            break;
    }
    return "#1f4e9c";
}

// The touch contacts' colours, apart from the pen's, its tools' and its
// markers'.
constexpr std::array<const char*, Picture::touchColours> touchPalette = {
    "#00897b", "#d81b60", "#795548", "#9e9d24", "#039be5",
    "#f9a825", "#37474f", "#9575cd", "#880e4f", "#7cb342"};

std::uint8_t widthTenths(std::uint32_t pressure) {
    const std::uint32_t p = std::min(pressure, maxPressure);
    return static_cast<std::uint8_t>(
        minWidthTenths + ((maxWidthTenths - minWidthTenths) * p + maxPressure / 2) / maxPressure);
}

// A number rounded to tenths, without a trailing ".0".
std::string decimal(double value) {
    const long long tenths = std::llround(value * 10);
    const unsigned long long magnitude =
        tenths < 0 ? 0ULL - static_cast<unsigned long long>(tenths) : tenths;
    std::string text(tenths < 0 ? "-" : "");
    text += std::to_string(magnitude / 10);
    if (magnitude % 10 != 0) {
        text += '.';
        text += static_cast<char>('0' + magnitude % 10);
    }
    return text;
}

std::string tenthsText(std::uint8_t tenths) { return decimal(tenths / 10.0); }

double fitScale(double width, double height) {
    return std::min(fitWidth / std::max(width, 1.0), fitHeight / std::max(height, 1.0));
}

double squaredDistance(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    const double dx = double(x1) - x0, dy = double(y1) - y0;
    return dx * dx + dy * dy;
}

// Offered per kept, for the caption, as a whole number.
std::uint64_t ratio(std::uint64_t offered, std::size_t kept) {
    return kept == 0 ? offered : (offered + kept / 2) / kept;
}

// How a stretch of a path is drawn: its width (0 while hovering), tool and
// touch colour.
struct Look {
    std::uint8_t width;
    Picture::Tool tool;
    std::uint8_t colour;
    friend bool operator==(const Look&, const Look&) = default;
};

struct Svg {
    std::string text;

    Svg& operator<<(std::string_view part) {
        text += part;
        return *this;
    }
    Svg& operator<<(double number) { return *this << decimal(number); }
};

}  // namespace

Picture::Picture(std::vector<Display> displays) { setDisplays(std::move(displays)); }

void Picture::setDisplays(std::vector<Display> displays) {
    displays_ = std::move(displays);
    // The flat desktop space: the pen's (and touch's) coordinates.
    const FlatOrigin origin = flatOrigin(displays_);
    originX_ = origin.x;
    originY_ = origin.y;
    // Half a picture pixel at the scale of the displays alone; a pen off the
    // displays only makes the picture's pixels larger.
    const std::optional<Bounds> box = displayBounds();
    mergeDistance_ = box ? 0.5 / fitScale(box->maxX - box->minX, box->maxY - box->minY) : 0.5;
}

void Picture::add(const std::optional<PenFrame>& frame, bool injected) {
    ++counts_.frames;
    if (!injected) {
        ++counts_.failed;
        if (frame) addMark({frame->ptPixelLocation[0], frame->ptPixelLocation[1], Mark::Failed});
        return;
    }
    if (!frame) return;
    const PenFrame& f = *frame;
    const std::int32_t x = f.ptPixelLocation[0], y = f.ptPixelLocation[1];
    if (f.pointerFlags & flagDown) {
        ++counts_.down;
        addMark({x, y, Mark::Down});
    }
    if (f.pointerFlags & flagCanceled) {
        ++counts_.canceled;
        addMark({x, y, Mark::Canceled});
        cancelLastStroke(path_);
    } else if (f.pointerFlags & flagUp) {
        ++counts_.up;
        addMark({x, y, Mark::Up});
    }
    const bool contact = (f.pointerFlags & flagInContact) != 0;
    if (!contact && (f.pointerFlags & flagInRange) == 0) {
        ++counts_.outOfRange;
        penAway_ = true;
        return;
    }
    ++(contact ? counts_.contact : counts_.hovering);
    Tool tool = Tool::Pen;
    if (f.penFlags & (penInverted | penEraser)) {
        tool = Tool::Eraser;
        ++counts_.eraser;
    } else if (f.penFlags & penBarrel) {
        tool = Tool::Barrel;
        ++counts_.barrel;
    }
    addToPath({x, y, contact ? widthTenths(f.pressure) : std::uint8_t{0}, tool, penAway_, 0});
    penAway_ = false;
}

void Picture::addToPath(const PathPoint& point) {
    ++pathOffered_;
    if (!offerPoint(path_, point, pathStride_, pathSkipped_)) return;
    if (path_.size() >= pathCap) {
        thinStretches(path_);
        if (path_.size() > pathCap * 3 / 4) dropShortStretches(path_);
        pathStride_ *= 2;
    }
}

bool Picture::offerPoint(std::vector<PathPoint>& path, const PathPoint& point, std::uint64_t stride,
                         std::uint64_t& skipped) const {
    if (!path.empty() && !point.startsStroke) {
        PathPoint& last = path.back();
        if ((last.width > 0) == (point.width > 0) && last.tool == point.tool) {
            if (squaredDistance(last.x, last.y, point.x, point.y) <
                mergeDistance_ * mergeDistance_) {
                last.width = point.width;
                return false;
            }
            if (++skipped < stride) return false;
        }
    }
    skipped = 0;
    path.push_back(point);
    return true;
}

// A segment is drawn with the tool of its later point, so the stroke's first
// point keeps its tool, and with it the hover that led there, unless it is
// the whole stroke.
void Picture::cancelLastStroke(std::vector<PathPoint>& path) {
    std::size_t first = path.size();
    while (first > 0 && path[first - 1].width > 0) {
        --first;
        if (path[first].startsStroke) break;
    }
    if (path.size() - first > 1) ++first;
    for (std::size_t i = first; i < path.size(); ++i) path[i].tool = Tool::Canceled;
}

namespace {

// Two neighbours of a path drawn alike and joined by a line.
template <class Point>
bool joined(const Point& a, const Point& b) {
    return !b.startsStroke && (a.width > 0) == (b.width > 0) && a.tool == b.tool;
}

}  // namespace

// A stretch is a run of points drawn alike: all in contact or all hovering,
// with one tool, and joined. Thinning keeps the first and last point of every
// stretch, so that no two stretches become neighbours and no ink appears
// where the pen only hovered; it drops every second point inside a stretch.
void Picture::thinStretches(std::vector<PathPoint>& path) {
    std::size_t kept = 0, stretchStart = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0 && !joined(path[i - 1], path[i])) stretchStart = i;
        const bool ends = i + 1 == path.size() || !joined(path[i], path[i + 1]);
        if (ends || (i - stretchStart) % 2 == 0) path[kept++] = path[i];
    }
    path.resize(kept);
}

// When nearly every point begins or ends a stretch (thousands of taps),
// thinning the stretches leaves the path near the cap, so past three quarters
// of it every second stretch of one or two points goes whole. The point after
// it starts a new stroke: the picture shows a gap there rather than a line the
// pen never drew. The last stretch always stays, as the next point joins it.
// Either way a thinning removes a quarter of the path or more.
void Picture::dropShortStretches(std::vector<PathPoint>& path) {
    std::size_t kept = 0;
    bool dropNextShort = false;
    for (std::size_t start = 0, end = 0; start < path.size(); start = end) {
        end = start + 1;
        while (end < path.size() && joined(path[end - 1], path[end])) ++end;
        if (end - start <= 2 && end < path.size()) {
            if (dropNextShort) {
                dropNextShort = false;
                path[end].startsStroke = true;
                continue;
            }
            dropNextShort = true;
        }
        for (std::size_t i = start; i < end; ++i) path[kept++] = path[i];
    }
    path.resize(kept);
}

void Picture::addTouch(std::uint64_t device, const std::vector<TouchFrame>& records,
                       bool injected) {
    ++touchCounts_.frames;
    if (!injected) {
        ++touchCounts_.failed;
        for (const TouchFrame& r : records) {
            addMark({r.ptPixelLocation[0], r.ptPixelLocation[1], Mark::Failed});
        }
        return;
    }
    for (const TouchFrame& r : records) addTouchRecord(device, r);
}

void Picture::addTouchRecord(std::uint64_t device, const TouchFrame& r) {
    TouchTrack& track = touchTrack(device, r.pointerId);
    track.lastSeen = touchCounts_.frames;
    const std::int32_t x = r.ptPixelLocation[0], y = r.ptPixelLocation[1];
    if (r.pointerFlags & flagDown) {
        ++touchCounts_.down;
        addMark({x, y, Mark::Down});
    }
    if (r.pointerFlags & flagCanceled) {
        ++touchCounts_.canceled;
        addMark({x, y, Mark::Canceled});
        // Only this contact's stroke: a track taken over keeps the last one's.
        if (track.drawn) cancelLastStroke(track.path);
    } else if (r.pointerFlags & flagUp) {
        ++touchCounts_.up;
        addMark({x, y, Mark::Up});
    }
    const bool contact = (r.pointerFlags & flagInContact) != 0;
    if (!contact && (r.pointerFlags & flagInRange) == 0) {
        track.away = true;
        return;
    }
    ++(contact ? touchCounts_.contact : touchCounts_.hovering);
    // Without a pressure the contact is drawn at the middle width.
    const std::uint32_t pressure = r.touchMask & touchMaskPressure ? r.pressure : maxPressure / 2;
    addToTouchPath(track, {x, y, contact ? widthTenths(pressure) : std::uint8_t{0}, Tool::Pen,
                           track.away, track.colour});
    track.away = false;
    track.drawn = true;
}

Picture::TouchTrack& Picture::touchTrack(std::uint64_t device, std::uint32_t pointerId) {
    for (TouchTrack& t : touchTracks_) {
        if (t.device == device && t.pointerId == pointerId) return t;
    }
    const auto colour = static_cast<std::uint8_t>(touchCounts_.contacts++ % touchColours);
    if (touchTracks_.size() < touchTrackCap) {
        TouchTrack& track = touchTracks_.emplace_back();
        track.device = device;
        track.pointerId = pointerId;
        track.colour = colour;
        return track;
    }
    TouchTrack& oldest = *std::min_element(
        touchTracks_.begin(), touchTracks_.end(),
        [](const TouchTrack& a, const TouchTrack& b) { return a.lastSeen < b.lastSeen; });
    oldest.device = device;
    oldest.pointerId = pointerId;
    oldest.colour = colour;
    oldest.away = true;
    oldest.drawn = false;
    oldest.skipped = 0;
    return oldest;
}

void Picture::addToTouchPath(TouchTrack& track, const PathPoint& point) {
    ++touchOffered_;
    if (!offerPoint(track.path, point, touchStride_, track.skipped)) return;
    if (++touchPoints_ >= touchPathCap) {
        thinTouchPaths();
        touchStride_ *= 2;
    }
}

// The touch tracks are thinned as the pen's path is, all at once, against
// the points they keep together.
void Picture::thinTouchPaths() {
    const auto count = [this] {
        touchPoints_ = 0;
        for (const TouchTrack& t : touchTracks_) touchPoints_ += t.path.size();
    };
    for (TouchTrack& t : touchTracks_) thinStretches(t.path);
    count();
    if (touchPoints_ > touchPathCap * 3 / 4) {
        for (TouchTrack& t : touchTracks_) dropShortStretches(t.path);
        count();
    }
    // A track that once held most of the points gives back what it no
    // longer needs, so that the tracks together stay near the cap.
    for (TouchTrack& t : touchTracks_) {
        if (t.path.capacity() > 2 * t.path.size() + 64) t.path.shrink_to_fit();
    }
}

void Picture::addMark(const MarkPoint& mark) {
    ++marksOffered_;
    MarkThinning& kind = markThinning_[static_cast<std::size_t>(mark.kind)];
    if (kind.last) {
        if (squaredDistance(kind.last->x, kind.last->y, mark.x, mark.y) <
            mergeDistance_ * mergeDistance_) {
            return;
        }
        if (++kind.skipped < markStride_) return;
    }
    kind.skipped = 0;
    kind.last = mark;
    marks_.push_back(mark);
    if (marks_.size() >= markCap) {
        thinMarks();
        markStride_ *= 2;
    }
}

// Keeps every second marker of each kind, and the last of each kind, so that
// downs and ups, which alternate, both stay spread over the run.
void Picture::thinMarks() {
    std::array<std::size_t, 4> total{}, seen{};
    for (const MarkPoint& m : marks_) ++total[static_cast<std::size_t>(m.kind)];
    std::size_t kept = 0;
    for (const MarkPoint& m : marks_) {
        const auto k = static_cast<std::size_t>(m.kind);
        const std::size_t index = seen[k]++;
        if (index % 2 == 0 || index + 1 == total[k]) marks_[kept++] = m;
    }
    marks_.resize(kept);
}

std::optional<Picture::Bounds> Picture::displayBounds() const {
    std::optional<Bounds> box;
    for (const Display& d : displays_) {
        if (!d.attached) continue;
        const double left = double(d.x) - originX_, top = double(d.y) - originY_;
        const Bounds b{left, top, left + d.width, top + d.height};
        box = box ? Bounds{std::min(box->minX, b.minX), std::min(box->minY, b.minY),
                           std::max(box->maxX, b.maxX), std::max(box->maxY, b.maxY)}
                  : b;
    }
    return box;
}

Picture::Bounds Picture::bounds() const {
    std::optional<Bounds> box = displayBounds();
    const auto include = [&box](double x, double y) {
        box = box ? Bounds{std::min(box->minX, x), std::min(box->minY, y), std::max(box->maxX, x),
                           std::max(box->maxY, y)}
                  : Bounds{x, y, x, y};
    };
    for (const PathPoint& p : path_) include(p.x, p.y);
    for (const TouchTrack& t : touchTracks_) {
        for (const PathPoint& p : t.path) include(p.x, p.y);
    }
    for (const MarkPoint& m : marks_) include(m.x, m.y);
    return box.value_or(Bounds{0, 0, 1, 1});
}

Picture::Layout Picture::layout() const {
    const Bounds b = bounds();
    Layout l;
    l.minX = b.minX;
    l.minY = b.minY;
    l.scale = fitScale(b.maxX - b.minX, b.maxY - b.minY);
    l.drawWidth = std::ceil((b.maxX - b.minX) * l.scale);
    l.drawHeight = std::ceil((b.maxY - b.minY) * l.scale);
    l.left = std::max(margin, (minWidth - l.drawWidth) / 2);
    return l;
}

Picture::Point Picture::Layout::place(double x, double y) const {
    return {left + (x - minX) * scale, margin + (y - minY) * scale};
}

Picture::Point Picture::toPicture(double x, double y) const { return layout().place(x, y); }

std::string Picture::svg() const {
    const Layout l = layout();
    const double s = l.scale, drawWidth = l.drawWidth, drawHeight = l.drawHeight;
    const auto place = [&l](double x, double y) { return l.place(x, y); };
    const double width = std::max(drawWidth + 2 * margin, minWidth);
    const bool touch = touchCounts_.frames > 0, pen = !touch || counts_.frames > 0;
    const bool pathThinned = pathStride_ > 1, marksThinned = markStride_ > 1,
               touchThinned = touchStride_ > 1;
    const bool thinned = pathThinned || marksThinned || touchThinned;

    // The touch legend, on rows of its own below the pen's: one entry per
    // colour, naming the contacts drawn in it by the order they appeared.
    const auto entryWidth = [](std::string_view label) { return 30 + 7.5 * label.size() + 18; };
    std::vector<std::string> touchLabels;
    const std::uint64_t contacts = touchCounts_.contacts;
    for (std::uint64_t k = 0; k < std::min<std::uint64_t>(contacts, touchColours); ++k) {
        // Appended, not concatenated: GCC 12 warns wrongly (-Wrestrict) of
        // "text" + std::to_string(...) when it inlines the concatenation.
        std::string label = "touch ";
        label += std::to_string(k);
        if (k + touchColours < contacts) {
            label += '/';
            label += std::to_string(k + touchColours);
        }
        if (k + 2 * touchColours < contacts) label += "/…";
        touchLabels.push_back(std::move(label));
    }
    if (touchCounts_.hovering > 0) touchLabels.emplace_back("touch hovering");
    std::size_t touchRows = 0;
    for (double x = width; const std::string& label : touchLabels) {
        if (x + entryWidth(label) > width - margin + 18 && x > margin) {
            ++touchRows;
            x = margin;
        }
        x += entryWidth(label);
    }
    const double legendRows = 1.0 + double(touchRows);
    const double captionLines = (pen ? 1 : 0) + (touch ? 1 : 0) + (thinned ? 1 : 0);
    const double height = drawHeight + 2 * margin + legendHeight * legendRows +
                          captionLineHeight * captionLines + bottomPadding;
    const auto at = [&](double x, double y) {
        const Point p = place(x, y);
        return decimal(p.x) + "," + decimal(p.y);
    };

    Svg out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << " " << height
        << "\" font-family=\"sans-serif\" font-size=\"13\">\n"
        << (touch ? "<title>What the pen and touch did on the simulated desktop</title>\n"
                  : "<title>What the pen did on the simulated desktop</title>\n")
        << "<rect width=\"" << width << "\" height=\"" << height << "\" fill=\"" << background
        << "\"/>\n";

    // The attached displays, each labelled with its screen index, its size
    // and its place in the flat space (and in the platform's desktop
    // coordinates where these differ).
    out << "<g fill=\"" << displayFill << "\" stroke=\"" << displayStroke << "\">\n";
    for (const Display& d : displays_) {
        if (!d.attached) continue;
        const Point corner = place(double(d.x) - originX_, double(d.y) - originY_);
        out << "<rect x=\"" << corner.x << "\" y=\"" << corner.y << "\" width=\"" << d.width * s
            << "\" height=\"" << d.height * s << "\"/>\n";
    }
    out << "</g>\n<g fill=\"" << labelColour << "\">\n";
    std::size_t screen = 0;
    for (const Display& d : displays_) {
        if (!d.attached) continue;
        const Point corner = place(double(d.x) - originX_, double(d.y) - originY_);
        out << "<text x=\"" << corner.x + 6 << "\" y=\"" << corner.y + 17 << "\">screen "
            << std::to_string(screen++) << ": " << std::to_string(d.width) << "x"
            << std::to_string(d.height) << " at " << std::to_string(d.x - originX_) << ","
            << std::to_string(d.y - originY_);
        if (originX_ != 0 || originY_ != 0) {
            out << " (desktop " << std::to_string(d.x) << "," << std::to_string(d.y) << ")";
        }
        out << (d.modeReadable ? "" : ", mode unreadable") << "</text>\n";
    }
    out << "</g>\n";

    // A path's colour: the pen's by its tool, a touch contact's by its own.
    const auto colourOf = [](const Look& look, bool ofTouch) {
        if (!ofTouch || look.tool == Tool::Canceled) return toolColour(look.tool);
        return touchPalette[look.colour % touchColours];
    };
    // A path as polylines of one look each. A segment is in contact when
    // both its ends are.
    const auto polylines = [&](const std::vector<PathPoint>& path, bool contact, bool ofTouch) {
        const auto lookOf = [&](std::size_t i) {
            const bool inContact = path[i - 1].width > 0 && path[i].width > 0;
            return Look{inContact ? path[i].width : std::uint8_t{0}, path[i].tool, path[i].colour};
        };
        std::optional<Look> open;
        for (std::size_t i = 1; i < path.size(); ++i) {
            const bool drawn = !path[i].startsStroke && (lookOf(i).width > 0) == contact;
            if (open && (!drawn || lookOf(i) != *open)) {
                out << "\"/>\n";
                open.reset();
            }
            if (!drawn) continue;
            if (!open) {
                open = lookOf(i);
                out << "<polyline stroke=\"" << colourOf(*open, ofTouch) << "\" stroke-width=\""
                    << (contact ? tenthsText(open->width) : "1")
                    << (contact ? "" : "\" stroke-dasharray=\"4 3") << "\" points=\""
                    << at(path[i - 1].x, path[i - 1].y);
            }
            out << " " << at(path[i].x, path[i].y);
        }
        if (open) out << "\"/>\n";
    };
    // A touch that never moved: a dot as wide as the stroke would be.
    const auto dots = [&](const std::vector<PathPoint>& path, bool ofTouch) {
        for (std::size_t i = 0; i < path.size(); ++i) {
            const bool joinedBefore = i > 0 && !path[i].startsStroke && path[i - 1].width > 0;
            const bool joinedAfter =
                i + 1 < path.size() && !path[i + 1].startsStroke && path[i + 1].width > 0;
            if (path[i].width == 0 || joinedBefore || joinedAfter) continue;
            const Point p = place(path[i].x, path[i].y);
            out << "<circle cx=\"" << p.x << "\" cy=\"" << p.y << "\" r=\"" << path[i].width / 20.0
                << "\" fill=\"" << colourOf({path[i].width, path[i].tool, path[i].colour}, ofTouch)
                << "\"/>\n";
        }
    };
    // The pen's path: hovering first, the strokes in contact over it; then
    // the touch tracks alike, over the pen's.
    out << "<g fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    polylines(path_, false, false);
    polylines(path_, true, false);
    out << "</g>\n";
    dots(path_, false);
    if (!touchTracks_.empty()) {
        out << "<g fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
        for (const TouchTrack& t : touchTracks_) polylines(t.path, false, true);
        for (const TouchTrack& t : touchTracks_) polylines(t.path, true, true);
        out << "</g>\n";
        for (const TouchTrack& t : touchTracks_) dots(t.path, true);
    }

    const auto mark = [&](Mark kind, Point p) {
        switch (kind) {
            case Mark::Down:
                out << "<circle cx=\"" << p.x << "\" cy=\"" << p.y << "\" r=\"4\" fill=\""
                    << markColour << "\"/>\n";
                break;
            case Mark::Up:
                out << "<circle cx=\"" << p.x << "\" cy=\"" << p.y
                    << "\" r=\"6\" fill=\"none\" stroke=\"" << markColour
                    << "\" stroke-width=\"1.5\"/>\n";
                break;
            case Mark::Failed:
                out << "<path d=\"M" << p.x - 4 << "," << p.y - 4 << "l8,8m0,-8l-8,8\" stroke=\""
                    << failedColour << "\" stroke-width=\"2\"/>\n";
                break;
            case Mark::Canceled:
                // A ring struck through: where the interaction was called off.
                out << "<g stroke=\"" << canceledColour << "\" stroke-width=\"1.5\"><circle cx=\""
                    << p.x << "\" cy=\"" << p.y << "\" r=\"6\" fill=\"none\"/><path d=\"M"
                    << p.x - 4.2 << "," << p.y + 4.2 << "l8.4,-8.4\"/></g>\n";
                break;
        }
    };
    out << "<g>\n";
    for (const MarkPoint& m : marks_) mark(m.kind, place(m.x, m.y));
    out << "</g>\n";

    // The legend: what each line and marker means.
    double legendY = drawHeight + 2 * margin + 14;
    double x = margin;
    const auto entry = [&](std::string_view label) {
        out << "<text x=\"" << x + 30 << "\" y=\"" << legendY + 4 << "\">" << label << "</text>\n";
        x += entryWidth(label);
    };
    const auto line = [&](const char* colour, bool dashed) {
        out << "<line x1=\"" << x << "\" y1=\"" << legendY << "\" x2=\"" << x + 24 << "\" y2=\""
            << legendY << "\" stroke=\"" << colour << "\" stroke-width=\""
            << (dashed ? "1\" stroke-dasharray=\"4 3" : "4") << "\"/>\n";
    };
    const auto lineEntry = [&](Tool tool, bool dashed, std::string_view label) {
        line(toolColour(tool), dashed);
        entry(label);
    };
    const auto markEntry = [&](Mark kind, std::string_view label) {
        mark(kind, {x + 12, legendY});
        entry(label);
    };
    out << "<g fill=\"" << textColour << "\">\n";
    if (pen) {
        lineEntry(Tool::Pen, false, touch ? "pen in contact" : "in contact");
        lineEntry(Tool::Pen, true, touch ? "pen hovering" : "hovering");
    }
    markEntry(Mark::Down, "down");
    markEntry(Mark::Up, "up");
    if (counts_.failed + touchCounts_.failed > 0) markEntry(Mark::Failed, "failed");
    if (counts_.canceled + touchCounts_.canceled > 0) {
        markEntry(Mark::Canceled, "cancelled");
        lineEntry(Tool::Canceled, false, "stroke cancelled");
    }
    if (counts_.barrel > 0) lineEntry(Tool::Barrel, false, "barrel button");
    if (counts_.eraser > 0) lineEntry(Tool::Eraser, false, "eraser");
    x = width;
    for (std::size_t i = 0; i < touchLabels.size(); ++i) {
        if (x + entryWidth(touchLabels[i]) > width - margin + 18 && x > margin) {
            legendY += legendHeight;
            x = margin;
        }
        const bool hovering = i == std::min<std::uint64_t>(contacts, touchColours);
        line(touchPalette[hovering ? 0 : i], hovering);
        entry(touchLabels[i]);
    }

    // The caption: how many frames of each kind.
    const auto n = [](std::uint64_t count) { return std::to_string(count); };
    double captionY = drawHeight + 2 * margin + legendHeight * legendRows + 14;
    const auto nextLine = [&] {
        out << "</text>\n";
        captionY += captionLineHeight;
    };
    if (pen) {
        out << "<text x=\"" << margin << "\" y=\"" << captionY << "\">" << n(counts_.frames)
            << (touch ? " pen frames: " : " frames: ") << n(counts_.hovering) << " hovering, "
            << n(counts_.contact) << " in contact, " << n(counts_.outOfRange) << " out of range, "
            << n(counts_.failed) << " failed; " << n(counts_.down) << " down, " << n(counts_.up)
            << " up";
        if (counts_.barrel > 0) out << "; " << n(counts_.barrel) << " with the barrel button";
        if (counts_.eraser > 0) out << "; " << n(counts_.eraser) << " erasing";
        if (counts_.canceled > 0) out << "; " << n(counts_.canceled) << " cancelled";
        nextLine();
    }
    if (touch) {
        const TouchCounts& c = touchCounts_;
        out << "<text x=\"" << margin << "\" y=\"" << captionY << "\">" << n(c.frames)
            << " touch frames: " << n(c.hovering) << " hovering, " << n(c.contact)
            << " in contact, " << n(c.failed) << " failed; " << n(c.contacts)
            << (c.contacts == 1 ? " contact, " : " contacts, ") << n(c.down) << " down, " << n(c.up)
            << " up";
        if (c.canceled > 0) out << "; " << n(c.canceled) << " cancelled";
        nextLine();
    }
    if (thinned) {
        std::vector<std::string> ratios, caps;
        if (pathThinned) {
            ratios.push_back("path thinned to 1 point in " + n(ratio(pathOffered_, path_.size())));
            caps.push_back(n(pathCap) + " points");
        }
        if (marksThinned) {
            ratios.push_back(std::string(ratios.empty() ? "markers thinned" : "markers") +
                             " to 1 in " + n(ratio(marksOffered_, marks_.size())));
            caps.push_back(n(markCap) + " markers");
        }
        if (touchThinned) {
            ratios.push_back(std::string(ratios.empty() ? "touch tracks thinned" : "touch tracks") +
                             " to 1 point in " + n(ratio(touchOffered_, touchPoints_)));
            caps.push_back(n(touchPathCap) + " touch points");
        }
        out << "<text x=\"" << margin << "\" y=\"" << captionY << "\">long run: ";
        for (std::size_t i = 0; i < ratios.size(); ++i) out << (i > 0 ? ", " : "") << ratios[i];
        out << " (at most ";
        for (std::size_t i = 0; i < caps.size(); ++i) {
            out << (i == 0 ? "" : i + 1 == caps.size() ? " and " : ", ") << caps[i];
        }
        out << ")</text>\n";
    }
    out << "</g>\n</svg>\n";
    return std::move(out.text);
}

std::variant<std::unique_ptr<PictureFile>, std::string> PictureFile::open(
    const char* path, std::vector<Display> displays) {
    std::FILE* file = internal::openOutputFile(path);  // the same bytes on every system
    if (file == nullptr) {
        return "QUILLO_SIM_SVG: cannot open " + cmdline::quote(path) +
               " for writing: " + std::strerror(errno);
    }
    // Later writes open the file again: by its absolute path, so that the
    // picture stays where it was asked for if the process changes folder.
    std::error_code ec;
    std::string absolute = std::filesystem::absolute(path, ec).string();
    if (ec) absolute = path;
    return std::unique_ptr<PictureFile>(
        new PictureFile(std::move(absolute), file, std::move(displays)));
}

PictureFile::PictureFile(std::string path, std::FILE* file, std::vector<Display> displays)
    : path_(std::move(path)), file_(file), picture_(std::move(displays)) {}

PictureFile::~PictureFile() {
    if (drawnSinceWrite_) write();
    if (file_ != nullptr) std::fclose(file_);
}

void PictureFile::record(const Call& call) {
    if (call.kind == Call::Kind::Inject) {
        if (call.touchFrames.empty()) {
            picture_.add(call.frame, call.result == 1);
        } else {
            picture_.addTouch(call.device, call.touchFrames, call.result == 1);
        }
        drawnSinceWrite_ = true;
    } else if (call.kind == Call::Kind::Destroy && drawnSinceWrite_) {
        write();
    }
}

void PictureFile::write() {
    drawnSinceWrite_ = false;
    if (failed_) return;
    std::FILE* file = file_ != nullptr ? file_ : internal::openOutputFile(path_.c_str());
    file_ = nullptr;
    const std::string text = picture_.svg();
    // Flushed before the close, whose own failure not every C library
    // reports.
    bool written = file != nullptr &&
                   std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                   std::fflush(file) == 0;
    int error = errno;
    if (file != nullptr && std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    // A picture that cannot be written is said once, as a trace is, and
    // not tried again; the process's success becomes a failure.
    if (!written) {
        reportOutputFailure("QUILLO_SIM_SVG", cmdline::quote(path_), std::strerror(error));
        failed_ = true;
    }
}

}  // namespace quillo::sim
