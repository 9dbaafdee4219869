// A picture of what the pen and touch did on the simulated desktop, as SVG:
// the displays, the hover path, the strokes in contact with their pressure,
// the pen going down and up, the interactions cancelled, and the injections
// that failed; beside them the track of every touch contact in its own colour.
// Memory stays bounded however long the run: nearby points of one kind are
// merged, and past a cap the paths and the markers are thinned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "simulated/simulated_desktop.h"

namespace quillo::sim {

class Picture {
public:
    // Most points the path keeps, and most markers (down, up, failed).
    static constexpr std::size_t pathCap = 20000;
    static constexpr std::size_t markCap = 2000;
    // Most points the touch tracks keep together (their markers count
    // among the pen's), and most contacts followed at once: past it a new
    // contact takes the track of the one seen longest ago.
    static constexpr std::size_t touchPathCap = 20000;
    static constexpr std::size_t touchTrackCap = 64;
    // Colours of the touch contacts, in the order the contacts appear: one
    // for each contact a frame of the library may hold.
    static constexpr std::size_t touchColours = 10;

    explicit Picture(std::vector<Display> displays);

    void setDisplays(std::vector<Display> displays);
    // One injection: the frame read from it (none when there was nothing to
    // read) and whether the desktop accepted it.
    void add(const std::optional<PenFrame>& frame, bool injected);
    // One touch injection of `device`: its records, one per contact, and
    // whether the desktop accepted it.
    void addTouch(std::uint64_t device, const std::vector<TouchFrame>& records, bool injected);

    std::string svg() const;

    // Where a point of the flat desktop space (the pen's coordinates) lands
    // in the picture, in picture pixels.
    struct Point {
        double x;
        double y;
    };
    Point toPicture(double x, double y) const;

    std::size_t pathPoints() const { return path_.size(); }
    std::size_t marks() const { return marks_.size(); }
    std::size_t touchPathPoints() const { return touchPoints_; }
    std::size_t touchTracks() const { return touchTracks_.size(); }

    // A cancelled stroke is drawn as such, whatever tool drew it.
    enum class Tool : std::uint8_t { Pen, Barrel, Eraser, Canceled };
    enum class Mark : std::uint8_t { Down, Up, Failed, Canceled };

private:
    struct PathPoint {
        std::int32_t x;
        std::int32_t y;
        std::uint8_t width;  // tenths of a picture pixel; 0 while hovering
        Tool tool;
        bool startsStroke;    // not joined to the point before
        std::uint8_t colour;  // of a touch contact, in the touch palette
    };
    struct MarkPoint {
        std::int32_t x;
        std::int32_t y;
        Mark kind;
    };
    struct Bounds {
        double minX, minY, maxX, maxY;
    };
    struct Counts {
        std::uint64_t frames = 0, failed = 0, hovering = 0, contact = 0, outOfRange = 0, down = 0,
                      up = 0, barrel = 0, eraser = 0, canceled = 0;
    };

    struct TouchCounts {
        std::uint64_t frames = 0, failed = 0, hovering = 0, contact = 0, down = 0, up = 0,
                      canceled = 0, contacts = 0;
    };
    // The path of the contacts that followed each other on it, each
    // contact's stretch starting a stroke.
    struct TouchTrack {
        std::uint64_t device = 0;
        std::uint32_t pointerId = 0;
        std::uint8_t colour = 0;
        bool away = true;            // the next point in range starts a stroke
        bool drawn = false;          // the contact holding the track put a point on it
        std::uint64_t lastSeen = 0;  // the touch frame it was last in
        std::uint64_t skipped = 0;
        std::vector<PathPoint> path;
    };

    struct MarkThinning {
        std::uint64_t skipped = 0;
        std::optional<MarkPoint> last;  // kept, of this kind
    };

    void addToPath(const PathPoint& point);
    // Appends `point` to `path` unless it merges with the last point or the
    // stride skips it; says whether it was appended.
    bool offerPoint(std::vector<PathPoint>& path, const PathPoint& point, std::uint64_t stride,
                    std::uint64_t& skipped) const;
    // Draws the stroke in contact that ends `path` as cancelled.
    static void cancelLastStroke(std::vector<PathPoint>& path);
    static void thinStretches(std::vector<PathPoint>& path);
    static void dropShortStretches(std::vector<PathPoint>& path);
    void thinTouchPaths();
    void addTouchRecord(std::uint64_t device, const TouchFrame& record);
    // The track of a contact; a contact not seen yet is counted and given one.
    TouchTrack& touchTrack(std::uint64_t device, std::uint32_t pointerId);
    void addToTouchPath(TouchTrack& track, const PathPoint& point);
    void addMark(const MarkPoint& mark);
    void thinMarks();
    std::optional<Bounds> displayBounds() const;
    Bounds bounds() const;
    // Where the content of the picture goes: computed once per picture.
    struct Layout {
        double minX = 0, minY = 0, scale = 1, drawWidth = 0, drawHeight = 0, left = 0;
        Point place(double x, double y) const;
    };
    Layout layout() const;

    std::vector<Display> displays_;
    std::int64_t originX_ = 0, originY_ = 0;  // of the flat space, in desktop pixels
    double mergeDistance_ = 0.5;              // in desktop pixels
    std::vector<PathPoint> path_;
    std::vector<MarkPoint> marks_;
    bool penAway_ = true;  // the next point in range starts a stroke
    std::uint64_t pathStride_ = 1, pathSkipped_ = 0, pathOffered_ = 0;
    std::uint64_t markStride_ = 1, marksOffered_ = 0;
    std::array<MarkThinning, 4> markThinning_;  // by Mark
    Counts counts_;
    std::vector<TouchTrack> touchTracks_;
    std::size_t touchPoints_ = 0;
    std::uint64_t touchStride_ = 1, touchOffered_ = 0;
    TouchCounts touchCounts_;
};

// The picture of a process and the file it is written to: when the device is
// released, and when the process ends if anything was drawn since.
class PictureFile {
public:
    // Opens `path` for writing, or says why it cannot.
    static std::variant<std::unique_ptr<PictureFile>, std::string> open(
        const char* path, std::vector<Display> displays);
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;
    ~PictureFile();

    void setDisplays(std::vector<Display> displays) { picture_.setDisplays(std::move(displays)); }
    // Draws an injection, or writes the picture on a release.
    void record(const Call& call);

private:
    PictureFile(std::string path, std::FILE* file, std::vector<Display> displays);
    void write();

    std::string path_;
    std::FILE* file_;  // open from start-up until the first write
    Picture picture_;
    bool drawnSinceWrite_ = true;
    bool failed_ = false;  // a write failed: the picture is given up
};

}  // namespace quillo::sim
