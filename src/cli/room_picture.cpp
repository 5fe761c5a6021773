#include "room_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "text_format.h"

namespace {

// The floors' colour ramp: shade 0 the lowest floor, the last the highest.
constexpr int kShades = 8;
constexpr std::array<int, 3> kLowColour{40, 90, 160};
constexpr std::array<int, 3> kHighColour{235, 200, 90};

// The text of a picture: &, <, > and " escaped.
std::string escaped(const std::string& Text) {
  std::string out;
  for (char c : Text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string rgb(const std::array<int, 3>& Colour) {
  char text[32];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", Colour[0], Colour[1], Colour[2]);
  return text;
}

std::array<int, 3> shadeColour(int Shade) {
  std::array<int, 3> colour{};
  for (int c = 0; c < 3; ++c) {
    colour[c] = kLowColour[c] + (kHighColour[c] - kLowColour[c]) * Shade / (kShades - 1);
  }
  return colour;
}

// The x-z box of what is drawn.
struct Area {
  bool Any = false;
  int32_t MinX = 0, MinZ = 0, MaxX = 0, MaxZ = 0;
  void add(int32_t X, int32_t Z) {
    if (!Any) {
      MinX = MaxX = X;
      MinZ = MaxZ = Z;
      Any = true;
    }
    MinX = std::min(MinX, X);
    MaxX = std::max(MaxX, X);
    MinZ = std::min(MinZ, Z);
    MaxZ = std::max(MaxZ, Z);
  }
};

// A polygon's height for the ramp: the mean of its corners, rounded down.
int32_t meanHeight(const CollisionPolygon& Polygon) {
  const int32_t sum = int32_t{Polygon.Vertices[0].Y} + Polygon.Vertices[1].Y + Polygon.Vertices[2].Y;
  return sum >= 0 ? sum / 3 : -((-sum + 2) / 3);
}

std::string pointsOf(const std::array<Point3, 3>& Corners) {
  std::string points;
  for (const Point3& p : Corners) points += (points.empty() ? "" : " ") + std::to_string(p.X) + "," + std::to_string(p.Z);
  return points;
}

// Where the picture's parts go and how big its lines and letters are.
struct Layout {
  // The floors' heights, lowest and highest; AnyFloor false when none is shown.
  int32_t LowFloor = 0, HighFloor = 0;
  bool AnyFloor = false;
  bool AnyWall = false, AnyCeiling = false, AnyWater = false;
  // The room's box with its margin.
  int32_t X0 = 0, Z0 = 0, Width = 0, Height = 0;
  int32_t Stroke = 0, Font = 0, Marker = 0, Pointer = 0;
  // The shades the legend shows.
  int Shown = 0;
  int32_t LegendX = 0;
  // The whole picture: the title band, the room and the legend.
  int32_t BoxX = 0, BoxZ = 0, BoxWidth = 0, BoxHeight = 0;

  // The shade of a floor at this height.
  int shadeOf(int32_t FloorHeight) const {
    if (HighFloor == LowFloor) return 0;
    return static_cast<int>(int64_t{FloorHeight - LowFloor} * (kShades - 1) / (HighFloor - LowFloor));
  }
};

// The x-z box of what is drawn: the mesh, the polygons shown and the water
// boxes; when there is none of them, a fixed box round the actors, or round
// the origin. The floors' heights are read on the way.
Area drawnArea(const RoomGeometry& Room, const RoomPictureSubject& Subject, Layout& Frame) {
  const SceneCollision& collision = Room.Collision;
  Area area;
  for (const MeshTriangle& t : Room.Mesh.Triangles) {
    for (const MeshVertex& v : t.Vertices) area.add(v.Position.X, v.Position.Z);
  }
  for (uint32_t index : Room.Shown) {
    const CollisionPolygon& p = collision.Polygons[index];
    for (const Point3& v : p.Vertices) area.add(v.X, v.Z);
    if (p.Kind != SurfaceKind::Floor) continue;
    const int32_t height = meanHeight(p);
    Frame.LowFloor = Frame.AnyFloor ? std::min(Frame.LowFloor, height) : height;
    Frame.HighFloor = Frame.AnyFloor ? std::max(Frame.HighFloor, height) : height;
    Frame.AnyFloor = true;
  }
  for (const WaterBox& box : collision.WaterBoxes) {
    area.add(box.X, box.Z);
    area.add(int32_t{box.X} + box.XLength, int32_t{box.Z} + box.ZLength);
  }
  if (!area.Any) {
    // Nothing drawn: a fixed box round the actors, or round the origin.
    for (const ActorEntry& a : Subject.Actors) area.add(a.X, a.Z);
    if (!area.Any) area.add(0, 0);
    area.add(area.MinX - 500, area.MinZ - 500);
    area.add(area.MaxX + 500, area.MaxZ + 500);
  }
  return area;
}

Layout pictureLayout(const RoomGeometry& Room, const RoomPictureSubject& Subject) {
  const SceneCollision& collision = Room.Collision;
  Layout layout;
  const Area area = drawnArea(Room, Subject, layout);
  const int32_t side = std::max(area.MaxX - area.MinX, area.MaxZ - area.MinZ);
  const int32_t margin = std::max(50, side / 20);
  layout.X0 = area.MinX - margin;
  layout.Z0 = area.MinZ - margin;
  layout.Width = area.MaxX - area.MinX + 2 * margin;
  layout.Height = area.MaxZ - area.MinZ + 2 * margin;
  const int32_t span = std::max(layout.Width, layout.Height);
  // Lines and letters in proportion to the picture.
  layout.Stroke = std::max(1, span / 400);
  layout.Font = std::max(8, span / 50);
  layout.Marker = std::max(4, span / 120);
  layout.Pointer = layout.Marker * 3;
  // The title in a band above the room, the legend in a column right of
  // it, so that neither hides a floor or an actor.
  layout.Shown = layout.AnyFloor ? (layout.HighFloor == layout.LowFloor ? 1 : kShades) : 0;
  for (uint32_t index : Room.Shown) {
    layout.AnyWall = layout.AnyWall || collision.Polygons[index].Kind == SurfaceKind::Wall;
    layout.AnyCeiling = layout.AnyCeiling || collision.Polygons[index].Kind == SurfaceKind::Ceiling;
  }
  layout.AnyWater = !collision.WaterBoxes.empty();
  const int legendRows = layout.Shown + int{layout.AnyWall} + int{layout.AnyCeiling} + int{layout.AnyWater};
  const int32_t titleBand = 2 * layout.Font;
  layout.LegendX = layout.X0 + layout.Width + layout.Font / 2;
  layout.BoxX = layout.X0;
  layout.BoxZ = layout.Z0 - titleBand;
  layout.BoxWidth = layout.Width + (legendRows > 0 ? 14 * layout.Font : 0);
  layout.BoxHeight = std::max(layout.Height, layout.Font * (legendRows + 1)) + titleBand;
  return layout;
}

// The document's head: the view box, the title, the styles, the background.
std::string pictureHead(const Layout& Frame, const std::string& Title) {
  const int32_t boxX = Frame.BoxX, boxZ = Frame.BoxZ, boxWidth = Frame.BoxWidth, boxHeight = Frame.BoxHeight;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + std::to_string(boxX) + " " + std::to_string(boxZ) + " " +
         std::to_string(boxWidth) + " " + std::to_string(boxHeight) + "\" width=\"1000\" height=\"" +
         std::to_string(static_cast<int64_t>(1000) * boxHeight / boxWidth) + "\">\n";
  svg += "<title>" + escaped(Title) + "</title>\n";
  svg += "<style>\n"
         ".mesh polygon { fill-opacity: 0.15; stroke: none; }\n"
         ".water { fill: #3080ff; fill-opacity: 0.35; stroke: #3080ff; }\n"
         ".floor { fill-opacity: 0.8; stroke: #202020; stroke-opacity: 0.4; }\n"
         ".wall { fill: #603020; stroke: #603020; }\n"
         ".ceiling { fill: none; stroke: #808080; }\n"
         ".actor circle { fill: #e02020; stroke: #ffffff; }\n"
         ".actor line { stroke: #e02020; }\n"
         "text { font-family: sans-serif; fill: #000000; }\n"
         "</style>\n";
  svg += "<rect class=\"background\" x=\"" + std::to_string(boxX) + "\" y=\"" + std::to_string(boxZ) + "\" width=\"" +
         std::to_string(boxWidth) + "\" height=\"" + std::to_string(boxHeight) + "\" fill=\"#f4f4f0\"/>\n";
  return svg;
}

// The mesh's triangles, each in the mean of its corners' colours.
std::string meshGroup(const RoomGeometry& Room) {
  std::string svg = "<g class=\"mesh\">\n";
  for (const MeshTriangle& t : Room.Mesh.Triangles) {
    std::array<int, 3> colour{};
    std::array<Point3, 3> corners;
    for (int c = 0; c < 3; ++c) {
      corners[c] = t.Vertices[c].Position;
      for (int k = 0; k < 3; ++k) colour[k] += t.Vertices[c].Colour[k];
    }
    for (int& k : colour) k /= 3;
    svg += "<polygon points=\"" + pointsOf(corners) + "\" fill=\"" + rgb(colour) + "\"/>\n";
  }
  svg += "</g>\n";
  return svg;
}

// The polygons shown: floors first, then walls and ceilings over them.
std::string collisionGroup(const RoomGeometry& Room, const Layout& Frame) {
  const SceneCollision& collision = Room.Collision;
  const int32_t stroke = Frame.Stroke;
  std::string svg = "<g class=\"collision\">\n";
  for (const SurfaceKind kind : {SurfaceKind::Floor, SurfaceKind::Wall, SurfaceKind::Ceiling}) {
    for (uint32_t index : Room.Shown) {
      const CollisionPolygon& p = collision.Polygons[index];
      if (p.Kind != kind) continue;
      svg += "<polygon class=\"" + std::string(surfaceKindName(kind)) + "\" data-polygon=\"" +
             std::to_string(p.Index) + "\" points=\"" + pointsOf(p.Vertices) + "\"";
      if (kind == SurfaceKind::Floor) {
        svg += " fill=\"" + rgb(shadeColour(Frame.shadeOf(meanHeight(p)))) + "\" stroke-width=\"" +
               std::to_string(std::max(1, stroke / 2)) + "\"";
      } else if (kind == SurfaceKind::Wall) {
        svg += " stroke-width=\"" + std::to_string(stroke * 3) + "\"";
      } else {
        svg += " stroke-width=\"" + std::to_string(stroke) + "\" stroke-dasharray=\"" + std::to_string(stroke * 4) +
               " " + std::to_string(stroke * 3) + "\"";
      }
      svg += "/>\n";
    }
  }
  svg += "</g>\n";
  return svg;
}

// Water over the floors, translucent.
std::string waterGroup(const SceneCollision& Collision, const Layout& Frame) {
  std::string svg = "<g class=\"water-boxes\">\n";
  for (const WaterBox& box : Collision.WaterBoxes) {
    svg += "<rect class=\"water\" data-water-box=\"" + std::to_string(box.Index) + "\" x=\"" + std::to_string(box.X) +
           "\" y=\"" + std::to_string(box.Z) + "\" width=\"" + std::to_string(box.XLength) + "\" height=\"" +
           std::to_string(box.ZLength) + "\" stroke-width=\"" + std::to_string(Frame.Stroke) + "\"><title>water box " +
           std::to_string(box.Index) + ", surface y " + std::to_string(box.Y) + "</title></rect>\n";
  }
  svg += "</g>\n";
  return svg;
}

// Each actor: a marker, a line to its front, its index and name.
std::string actorsGroup(const RoomPictureSubject& Subject, const Layout& Frame) {
  const int32_t stroke = Frame.Stroke, font = Frame.Font, marker = Frame.Marker, pointer = Frame.Pointer;
  std::string svg = "<g class=\"actors\">\n";
  for (size_t k = 0; k < Subject.Actors.size(); ++k) {
    const ActorEntry& a = Subject.Actors[k];
    const std::string* name = Subject.Names == nullptr ? nullptr : nameOf(*Subject.Names, NameKind::Actor, a.Number);
    // The y rotation turns the actor's front, +z at 0, towards +x at 0x4000.
    const double angle = a.RY * (3.14159265358979323846 / 32768.0);
    const long dx = std::lround(std::sin(angle) * pointer);
    const long dz = std::lround(std::cos(angle) * pointer);
    const bool hasFloor = k < Subject.Floors.size() && Subject.Floors[k].has_value();
    const int32_t floor = hasFloor ? Subject.Floors[k].value_or(0) : 0;
    svg += "<g class=\"actor\" data-index=\"" + std::to_string(k) + "\">";
    svg += "<title>actor " + std::to_string(k) + ": number " + hexWord(a.Number) +
           (name != nullptr ? " (" + escaped(*name) + ")" : "") + ", position (" + std::to_string(a.X) + ", " +
           std::to_string(a.Y) + ", " + std::to_string(a.Z) + "), rotation (" + std::to_string(a.RX) + ", " +
           std::to_string(a.RY) + ", " + std::to_string(a.RZ) + "), variable " + hexWord(a.Variable) + ", " +
           (hasFloor ? "floor " + std::to_string(floor) : "no floor") + "</title>";
    svg += "<line x1=\"" + std::to_string(a.X) + "\" y1=\"" + std::to_string(a.Z) + "\" x2=\"" +
           std::to_string(a.X + dx) + "\" y2=\"" + std::to_string(a.Z + dz) + "\" stroke-width=\"" +
           std::to_string(stroke * 2) + "\"/>";
    svg += "<circle cx=\"" + std::to_string(a.X) + "\" cy=\"" + std::to_string(a.Z) + "\" r=\"" +
           std::to_string(marker) + "\" stroke-width=\"" + std::to_string(stroke) + "\"/>";
    svg += "<text x=\"" + std::to_string(a.X + marker + stroke) + "\" y=\"" + std::to_string(a.Z - marker) +
           "\" font-size=\"" + std::to_string(font) + "\">" + std::to_string(k) +
           (name != nullptr ? " " + escaped(*name) : "") + "</text>";
    svg += "</g>\n";
  }
  svg += "</g>\n";
  return svg;
}

// The heading above the room, the legend of the floors' shades and the other
// kinds drawn right of it.
std::string legendGroup(const Layout& Frame, const std::string& Title) {
  const int32_t font = Frame.Font, legendX = Frame.LegendX, z0 = Frame.Z0;
  const int32_t lowFloor = Frame.LowFloor, highFloor = Frame.HighFloor;
  std::string svg = "<g class=\"legend\" font-size=\"" + std::to_string(font) + "\">\n";
  svg += "<text x=\"" + std::to_string(Frame.X0 + font / 2) + "\" y=\"" + std::to_string(Frame.BoxZ + font + font / 2) +
         "\">" + escaped(Title) + "</text>\n";
  if (Frame.AnyFloor) {
    const int shades = Frame.Shown;
    for (int s = 0; s < shades; ++s) {
      // The heights shade s stands for.
      const int32_t from = lowFloor + static_cast<int32_t>((int64_t{highFloor - lowFloor} * s + kShades - 2) / (kShades - 1));
      const int32_t to = s + 1 == shades ? highFloor
                                         : lowFloor + static_cast<int32_t>((int64_t{highFloor - lowFloor} * (s + 1) +
                                                                            kShades - 2) / (kShades - 1)) - 1;
      if (from > to) continue;  // no height falls in this shade
      const int32_t y = z0 + font * (1 + s);
      svg += "<rect x=\"" + std::to_string(legendX) + "\" y=\"" + std::to_string(y - font + font / 5) +
             "\" width=\"" + std::to_string(font) + "\" height=\"" + std::to_string(font) + "\" fill=\"" +
             rgb(shadeColour(s)) + "\"/>";
      svg += "<text x=\"" + std::to_string(legendX + font + font / 2) + "\" y=\"" + std::to_string(y) + "\">floor y " +
             (from == to ? std::to_string(from) : std::to_string(from) + " to " + std::to_string(to)) + "</text>\n";
    }
  }
  // The other kinds drawn, below the shades, each beside a sample of its look.
  int row = Frame.Shown;
  const auto kindRow = [&](const std::string& Sample, const char* Label) {
    const int32_t y = z0 + font * (1 + row++);
    svg += "<rect x=\"" + std::to_string(legendX) + "\" y=\"" + std::to_string(y - font + font / 5) + "\" width=\"" +
           std::to_string(font) + "\" height=\"" + std::to_string(font) + "\" " + Sample + "/>";
    svg += "<text x=\"" + std::to_string(legendX + font + font / 2) + "\" y=\"" + std::to_string(y) + "\">" + Label +
           "</text>\n";
  };
  if (Frame.AnyWall) kindRow("fill=\"#603020\"", "wall");
  if (Frame.AnyCeiling) {
    kindRow("fill=\"none\" stroke=\"#808080\" stroke-width=\"" + std::to_string(std::max(1, font / 10)) +
                "\" stroke-dasharray=\"" + std::to_string(std::max(1, font / 5)) + "\"",
            "ceiling");
  }
  if (Frame.AnyWater) kindRow("fill=\"#3080ff\" fill-opacity=\"0.35\" stroke=\"#3080ff\"", "water box");
  svg += "</g>\n";
  return svg;
}

}  // namespace

std::string roomPicture(const RoomGeometry& Room, const RoomPictureSubject& Subject) {
  const Layout layout = pictureLayout(Room, Subject);
  return pictureHead(layout, Subject.Title) + meshGroup(Room) + collisionGroup(Room, layout) +
         waterGroup(Room.Collision, layout) + actorsGroup(Subject, layout) + legendGroup(layout, Subject.Title) +
         "</svg>\n";
}
