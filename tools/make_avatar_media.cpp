// Writes the standard avatar of the front end's local preview and its eight motions, made here
// rather than drawn by hand: a low-poly VRM 1.0 humanoid (standard.vrm) of tapered boxes in flat
// toon-shaded colours, each box rigidly skinned to one humanoid bone, and one VRM Animation clip
// per motion (NAME.vrma) keyframing every mapped bone's rotation and the hips' translation.
// Everything is computed from constants, so every run writes the same bytes. Both are dedicated
// to the public domain (CC0 1.0); LICENSE-standard-avatar.txt says so beside them.
//
//   make_avatar_media OUTPUT_FOLDER CC0_TEXT
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "gltf_builder.hpp"
#include "support/files.hpp"
#include "support/json.hpp"

namespace fs = std::filesystem;
using vornakel::Json;
using vornakel::asset_validation::testing::floats;
using vornakel::asset_validation::testing::GltfBuilder;

namespace {

// Builds a humanoid avatar and its motion clips from constants and writes them as binary glTF
// files. skeleton gives the bone list whose indices serve as node numbers, skin joints and pose
// slots alike, so its order ties the parts together. avatar_glb turns that list and the boxes from
// body into the skinned model. motions returns functions that make a Pose for a moment in time,
// and motion_glb samples each one into keyframes. main builds the bones first, since the motions
// keep references to them, and writes each result as a whole file.
constexpr double kPi = std::numbers::pi;
constexpr const char* kAuthor = "Vornakel";
constexpr const char* kCc0Url = "https://creativecommons.org/publicdomain/zero/1.0/";

struct Vec3 {
  double x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The vector must not be zero, as its length is divided by. For hexahedron this means each face
// needs some area.
Vec3 unit(Vec3 a) { return a * (1.0 / std::sqrt(dot(a, a))); }

struct Quat {
  double x, y, z, w;
};
// Quaternion product: a * b turns by b first and then by a, so swapping the operands changes the
// result.
Quat operator*(Quat a, Quat b) {
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
// Angles in degrees about the parent's X, Y and Z axes, applied Z first, then Y, then X.
Quat from_euler(Vec3 degrees) {
  auto axis = [](double deg, int which) {
    // A quaternion holds half the angle, hence 360 rather than 180: 90 degrees gives h = π/4, with
    // w and the axis part both about 0.707.
    const double h = deg * kPi / 360.0;
    Quat q{0, 0, 0, std::cos(h)};
    (which == 0 ? q.x : which == 1 ? q.y : q.z) = std::sin(h);
    return q;
  };
  return axis(degrees.x, 0) * axis(degrees.y, 1) * axis(degrees.z, 2);
}

// ---- the skeleton: VRM 1.0's rest pose, a T-pose facing +Z with no bone rotated, in metres

struct Bone {
  // The VRM humanoid bone name. It is used for lookups here, as the node's name and as the key in
  // the humanoid map, so its spelling has to follow the VRM standard.
  std::string name;
  int parent;  // index into the bone list, -1 for the hips
  Vec3 at;     // position in the model
};

// Searches the list from the start. The names come from constants in this program, so a miss is a
// mistake in the code and ends the run rather than returning an index that could not be used.
int bone_index(const std::vector<Bone>& bones, std::string_view name) {
  for (std::size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == name) return static_cast<int>(i);
  std::fprintf(stderr, "make_avatar_media: no bone %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

// Returns 52 bones: 6 along the centre, then 19 for each arm and 4 for each leg. A parent stands
// before its children, and the hips must stay at index 0, because other functions take bone 0 as
// the root.
std::vector<Bone> skeleton() {
  std::vector<Bone> bones = {{"hips", -1, {0, 0.90, 0}},      {"spine", 0, {0, 0.98, 0}},
                             {"chest", 1, {0, 1.10, 0}},      {"upperChest", 2, {0, 1.22, 0}},
                             {"neck", 3, {0, 1.36, 0}},       {"head", 4, {0, 1.45, 0}}};
  // One side; the other is its mirror image. The character's left is +X.
  struct Side {
    const char* name;
    const char* parent;  // "" for the previous entry
    Vec3 at;
  };
  // Positions are in model space for the left side, not relative to the parent. The order matters:
  // an entry with an empty parent hangs from the one just before it.
  static const Side kArm[] = {
      {"Shoulder", "upperChest", {0.02, 1.31, 0}},    {"UpperArm", "", {0.17, 1.31, 0}},
      {"LowerArm", "", {0.42, 1.31, 0}},              {"Hand", "", {0.66, 1.31, 0}},
      {"ThumbMetacarpal", "Hand", {0.68, 1.30, 0.03}}, {"ThumbProximal", "", {0.71, 1.30, 0.05}},
      {"ThumbDistal", "", {0.74, 1.30, 0.06}},         {"IndexProximal", "Hand", {0.755, 1.31, 0.028}},
      {"IndexIntermediate", "", {0.79, 1.31, 0.028}},  {"IndexDistal", "", {0.815, 1.31, 0.028}},
      {"MiddleProximal", "Hand", {0.76, 1.31, 0.009}}, {"MiddleIntermediate", "", {0.80, 1.31, 0.009}},
      {"MiddleDistal", "", {0.83, 1.31, 0.009}},       {"RingProximal", "Hand", {0.755, 1.31, -0.010}},
      {"RingIntermediate", "", {0.79, 1.31, -0.010}},  {"RingDistal", "", {0.82, 1.31, -0.010}},
      {"LittleProximal", "Hand", {0.745, 1.31, -0.028}}, {"LittleIntermediate", "", {0.77, 1.31, -0.028}},
      {"LittleDistal", "", {0.795, 1.31, -0.028}},
  };
  static const Side kLeg[] = {{"UpperLeg", "hips", {0.09, 0.85, 0}},
                              {"LowerLeg", "", {0.09, 0.47, 0}},
                              {"Foot", "", {0.09, 0.08, 0}},
                              {"Toes", "", {0.09, 0.02, 0.11}}};
  auto add_side = [&](const Side* entries, std::size_t count) {
    for (const char* side : {"left", "right"}) {
      // The right side uses the same entries with X negated, so the two sides cannot differ in
      // shape.
      const double sx = side[0] == 'l' ? 1.0 : -1.0;
      for (std::size_t i = 0; i < count; ++i) {
        const Side& e = entries[i];
        std::string parent = e.parent;
        // An empty parent means the bone added last. The hips and upperChest are on the centre
        // line and keep their names; another parent gets the side in front, so "Hand" becomes
        // "leftHand".
        if (parent.empty()) parent = bones.back().name;
        else if (parent != "hips" && parent != "upperChest") parent = side + parent;
        // The parent is looked up among the bones added so far, so an entry placed ahead of its
        // parent would end the program here.
        bones.push_back({side + std::string(e.name), bone_index(bones, parent), {e.at.x * sx, e.at.y, e.at.z}});
      }
    }
  };
  add_side(kArm, std::size(kArm));
  add_side(kLeg, std::size(kLeg));
  return bones;
}

// Nodes 0… are the bones with their rest translations; the hips is the scene's root.
void add_skeleton_nodes(GltfBuilder& b, const std::vector<Bone>& bones) {
  // Assigns a fresh array, so this has to run before other nodes are added. Both kinds of file
  // call it first, which keeps node i equal to bone i.
  b.doc["nodes"] = Json::array();
  for (const Bone& bone : bones) {
    // With no bone rotated at rest, a plain difference of positions is the local translation: the
    // spine at 0.98 under the hips at 0.90 gets 0.08.
    const Vec3 local = bone.parent < 0 ? bone.at : bone.at - bones[bone.parent].at;
    b.doc["nodes"].push_back(Json{{"name", bone.name}, {"translation", {local.x, local.y, local.z}}});
  }
  // Starts at 1 because the hips have no parent to be listed under. A bone without children gets
  // no children entry at all, since glTF does not allow an empty one.
  for (std::size_t i = 1; i < bones.size(); ++i) b.doc["nodes"][static_cast<std::size_t>(bones[i].parent)]["children"].push_back(i);
  b.doc["scenes"] = Json::array({Json{{"nodes", Json::array({0})}}});
  b.doc["scene"] = 0;
}

// Writes list indices as node numbers, which is right only while the bones are the document's
// first nodes. The avatar and the clips share this map, and the common bone names let a clip drive
// the avatar.
Json humanoid_bones(const std::vector<Bone>& bones) {
  Json map = Json::object();
  for (std::size_t i = 0; i < bones.size(); ++i) map[bones[i].name] = Json{{"node", i}};
  return map;
}

// The target marks what a buffer view is for: below, 34962 goes on the views of vertex data and
// 34963 on those of indices. Views for bind matrices and keyframes are left without one.
void set_target(GltfBuilder& b, std::size_t view, int target) { b.doc["bufferViews"][view]["target"] = target; }

// ---- the avatar's mesh

enum Material { skin, shirt, trousers, shoes, hair, eyes, material_count };

// Vertex data grows in step: each vertex adds three floats to positions and to normals, and four
// bytes to joints and to weights. The vertices are one common pool, while the indices are kept per
// material so that each material can become a primitive of its own.
struct Mesh {
  std::vector<float> positions, normals;
  std::vector<std::uint8_t> joints, weights;
  std::array<std::vector<std::uint16_t>, material_count> indices;

  // A hexahedron rigidly bound to one bone, flat-shaded: corners 0-3 go round one end, 4-7
  // round the other in the same order.
  void hexahedron(int bone, Material material, const std::array<Vec3, 8>& c) {
    // The mean of the eight corners lies inside the box and is used below to tell outward from
    // inward.
    Vec3 centre{0, 0, 0};
    for (const Vec3& p : c) centre = centre + p * 0.125;
    std::array<std::array<int, 4>, 6> faces = {{{0, 1, 2, 3}, {7, 6, 5, 4}}};
    // The four sides join an edge of one end to the matching edge of the other. The last one wraps
    // round: k = 3 gives corners 3, 7, 4, 0.
    for (int k = 0; k < 4; ++k) faces[2 + k] = {k, k + 4, (k + 1) % 4 + 4, (k + 1) % 4};
    for (auto face : faces) {
      Vec3 n = cross(c[face[1]] - c[face[0]], c[face[2]] - c[face[0]]);
      const Vec3 mid = (c[face[0]] + c[face[1]] + c[face[2]] + c[face[3]]) * 0.25;
      // A normal pointing at the centre means the corners run the wrong way round, so both the
      // order and the normal are flipped. Callers may therefore give corners in either sense,
      // which the mirrored right side relies on, and front faces still come out counter-clockwise
      // as glTF expects.
      if (dot(n, mid - centre) < 0) {
        std::reverse(face.begin(), face.end());
        n = n * -1.0;
      }
      n = unit(n);
      // Faces do not share vertices, since each needs its own flat normal: a box adds 24 vertices
      // and 36 indices. Indices are 16 bits wide; the 54 boxes of body use 1296 vertices, far
      // below that limit.
      const auto first = static_cast<std::uint16_t>(positions.size() / 3);
      for (int k : face) {
        positions.insert(positions.end(), {static_cast<float>(c[k].x), static_cast<float>(c[k].y),
                                           static_cast<float>(c[k].z)});
        normals.insert(normals.end(), {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)});
        // The bone index can be stored directly as the joint number because the skin lists its
        // joints in bone order. It must fit in one byte.
        joints.insert(joints.end(), {static_cast<std::uint8_t>(bone), 0, 0, 0});
        // Full weight on the first joint: 255 is read as 1.0 because the accessor is marked
        // normalized. The other three slots do nothing.
        weights.insert(weights.end(), {255, 0, 0, 0});
      }
      // Splits the four-cornered face into two triangles that both start at its first corner and
      // keep its direction.
      for (int k : {0, 1, 2, 0, 2, 3}) indices[material].push_back(static_cast<std::uint16_t>(first + k));
    }
  }

  // A box between two points on one axis (0 x, 1 y, 2 z), its cross-section half sizes (along
  // the other two axes in order) tapering from `from_half` to `to_half`.
  void segment(int bone, Material material, Vec3 from, Vec3 to, std::array<double, 2> from_half,
               std::array<double, 2> to_half, int axis) {
    // u and v are the two remaining axes in ascending order: a box along X uses Y and Z, one along
    // Y uses X and Z, one along Z uses X and Y. The half sizes are given in that order.
    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
    auto corner = [&](Vec3 end, std::array<double, 2> half, int k) {
      // The signs for k = 0 to 3 are (-,-), (+,-), (+,+), (-,+), which walks round the rectangle.
      // Crossing over instead would twist the faces made by hexahedron.
      const double su = (k == 1 || k == 2) ? 1 : -1, sv = k >= 2 ? 1 : -1;
      double p[3] = {end.x, end.y, end.z};
      p[u] += su * half[0];
      p[v] += sv * half[1];
      return Vec3{p[0], p[1], p[2]};
    };
    std::array<Vec3, 8> c;
    for (int k = 0; k < 4; ++k) {
      c[k] = corner(from, from_half, k);
      c[k + 4] = corner(to, to_half, k);
    }
    hexahedron(bone, material, c);
  }

  // An untapered segment along Z: mid carries the middle in X and Y but the low end in Z, and both
  // ends get the same half sizes.
  void box(int bone, Material material, Vec3 lo, Vec3 hi) {
    const Vec3 mid{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, lo.z};
    segment(bone, material, mid, {mid.x, mid.y, hi.z}, {(hi.x - lo.x) / 2, (hi.y - lo.y) / 2},
            {(hi.x - lo.x) / 2, (hi.y - lo.y) / 2}, 2);
  }
};

Mesh body(const std::vector<Bone>& bones) {
  Mesh m;
  // Joint positions are read from the bone list, so limbs follow when the skeleton changes. The
  // torso, head, hair and eyes use fixed numbers and have to be changed by hand along with it.
  auto at = [&](std::string_view name) { return bones[bone_index(bones, name)].at; };
  auto id = [&](std::string_view name) { return bone_index(bones, name); };
  // Torso, neck and head, bottom to top.
  m.box(id("hips"), trousers, {-0.15, 0.80, -0.09}, {0.15, 0.98, 0.09});
  m.segment(id("spine"), shirt, {0, 0.98, 0}, {0, 1.10, 0}, {0.135, 0.08}, {0.14, 0.085}, 1);
  m.segment(id("chest"), shirt, {0, 1.10, 0}, {0, 1.22, 0}, {0.14, 0.085}, {0.16, 0.095}, 1);
  m.segment(id("upperChest"), shirt, {0, 1.22, 0}, {0, 1.36, 0}, {0.16, 0.095}, {0.13, 0.08}, 1);
  // Reaches 0.01 into both the chest below, which ends at 1.36, and the head above, which starts
  // at 1.45, so that no gap opens when the neck bends.
  m.segment(id("neck"), skin, {0, 1.35, 0}, {0, 1.46, 0}, {0.04, 0.04}, {0.04, 0.04}, 1);
  m.segment(id("head"), skin, {0, 1.45, 0}, {0, 1.66, 0}, {0.085, 0.095}, {0.095, 0.105}, 1);
  m.box(id("head"), hair, {-0.1, 1.58, -0.115}, {0.1, 1.685, 0.085});
  // The box above caps the head; this one covers only the back of it, leaving the face at +Z free.
  m.box(id("head"), hair, {-0.1, 1.48, -0.115}, {0.1, 1.58, -0.07});
  // The eyes are thin boxes whose front, at 0.105, stands a few millimetres out of the tapering
  // face, which is at about 0.101 there. Set level with it, they would flicker against the skin.
  for (double sx : {-1.0, 1.0})
    m.box(id("head"), eyes, {sx * 0.04 - 0.013, 1.555, 0.095}, {sx * 0.04 + 0.013, 1.585, 0.105});
  for (const char* side : {"left", "right"}) {
    const std::string s = side;
    const double sx = s == "left" ? 1.0 : -1.0;
    // The arm: sleeve, forearm, palm and fingers, along X.
    m.segment(id(s + "UpperArm"), shirt, at(s + "UpperArm") - Vec3{sx * 0.03, 0, 0}, at(s + "LowerArm"),
              {0.05, 0.05}, {0.042, 0.042}, 0);
    m.segment(id(s + "LowerArm"), skin, at(s + "LowerArm"), at(s + "Hand"), {0.038, 0.038}, {0.03, 0.032}, 0);
    // The palm runs 0.095 outward from the wrist at 0.66 and ends at 0.755, about where the first
    // finger joints lie.
    m.segment(id(s + "Hand"), skin, at(s + "Hand"), at(s + "Hand") + Vec3{sx * 0.095, 0, 0}, {0.016, 0.04},
              {0.014, 0.042}, 0);
    for (const char* finger : {"Index", "Middle", "Ring", "Little", "Thumb"}) {
      const std::string f = s + finger;
      const bool thumb = std::string_view(finger) == "Thumb";
      // The thumb starts with a metacarpal and has no intermediate bone, so its three bones carry
      // other names than those of the fingers.
      const std::string parts[3] = {thumb ? "Metacarpal" : "Proximal", thumb ? "Proximal" : "Intermediate", "Distal"};
      const double half = thumb ? 0.012 : 0.0095;
      for (int k = 0; k < 3; ++k) {
        const Vec3 from = at(f + parts[k]);
        // The last bone has no child to end at, so its tip goes on in the same direction for 0.9
        // of the bone before it: the left index runs from 0.815 to 0.8375.
        const Vec3 to = k < 2 ? at(f + parts[k + 1]) : from + (from - at(f + parts[1])) * 0.9;
        // Axis 0 also serves the slanting thumb: the ends may differ in Y and Z, and only the
        // cross-sections stay square to X.
        m.segment(id(f + parts[k]), skin, from, to, {half, half}, {half * 0.9, half * 0.9}, 0);
      }
    }
    // The leg: trousers down to the ankle, then the shoe.
    m.segment(id(s + "UpperLeg"), trousers, at(s + "UpperLeg") + Vec3{0, 0.03, 0}, at(s + "LowerLeg"),
              {0.068, 0.075}, {0.055, 0.058}, 1);
    // Ends 0.02 above the ankle at 0.08, which is exactly the top of the shoe at 0.10.
    m.segment(id(s + "LowerLeg"), trousers, at(s + "LowerLeg"), at(s + "Foot") + Vec3{0, 0.02, 0}, {0.052, 0.055},
              {0.042, 0.045}, 1);
    const Vec3 foot = at(s + "Foot");
    // The sole lies at Y = 0, the floor. Foot and toe boxes meet at Z = 0.11, where the Toes bone
    // is, so the shoe bends at that joint.
    m.box(id(s + "Foot"), shoes, {foot.x - 0.045, 0, -0.055}, {foot.x + 0.045, 0.10, 0.11});
    m.box(id(s + "Toes"), shoes, {foot.x - 0.045, 0, 0.11}, {foot.x + 0.045, 0.055, 0.175});
  }
  return m;
}

// The order of steps matters: the bones become the first nodes, the mesh, materials and skin refer
// to them by index, and the body's node comes after them so that no bone number shifts.
std::string avatar_glb(const std::vector<Bone>& bones) {
  GltfBuilder b;
  b.doc["asset"]["generator"] = kAuthor;
  add_skeleton_nodes(b, bones);
  const Mesh m = body(bones);

  Json attributes = Json::object();
  attributes["POSITION"] = b.add_positions(m.positions);
  // add_positions gives back an accessor, so its view is reached as the last one in the list. This
  // line must directly follow that call.
  set_target(b, b.doc["bufferViews"].size() - 1, 34962);
  const std::size_t count = m.positions.size() / 3;
  const std::size_t normal_view = b.add_view(floats(m.normals));
  set_target(b, normal_view, 34962);
  attributes["NORMAL"] = b.add_accessor(normal_view, 5126, "VEC3", count);
  const std::size_t joint_view = b.add_view(std::string(m.joints.begin(), m.joints.end()));
  set_target(b, joint_view, 34962);
  attributes["JOINTS_0"] = b.add_accessor(joint_view, 5121, "VEC4", count);
  const std::size_t weight_view = b.add_view(std::string(m.weights.begin(), m.weights.end()));
  set_target(b, weight_view, 34962);
  attributes["WEIGHTS_0"] = b.add_accessor(weight_view, 5121, "VEC4", count, Json{{"normalized", true}});

  // Colours in sRGB, stored linear.
  static const std::array<std::array<double, 3>, material_count> kColours = {{
      {0.96, 0.80, 0.69}, {0.31, 0.70, 0.85}, {0.20, 0.24, 0.30}, {0.13, 0.13, 0.15}, {0.25, 0.17, 0.12},
      {0.07, 0.07, 0.09},
  }};
  static const char* const kNames[material_count] = {"Skin", "Shirt", "Trousers", "Shoes", "Hair", "Eyes"};
  Json primitives = Json::array();
  for (int i = 0; i < material_count; ++i) {
    Json colour = Json::array();
    // A power of 2.2 approximates the step from sRGB to the linear values glTF wants, rounded to
    // four decimals: 0.31 becomes 0.076.
    for (double c : kColours[i]) colour.push_back(std::round(std::pow(c, 2.2) * 1e4) / 1e4);
    colour.push_back(1.0);
    // A viewer without the toon material still shows the plain colour.
    Json shade = Json::array();
    // The shaded side gets 55 percent of the lit colour, so 0.076 gives 0.0418. The loop stops at
    // three to leave out the alpha value added above.
    for (int k = 0; k < 3; ++k) shade.push_back(std::round(colour[k].get<double>() * 0.55 * 1e4) / 1e4);
    Json toon = Json{{"specVersion", "1.0"}, {"shadeColorFactor", shade}, {"shadingToonyFactor", 0.9},
                     {"shadingShiftFactor", 0.0}};
    // Materials are added in the order of the enum, so the primitive below can use i as its
    // material index.
    b.doc["materials"].push_back(
        Json{{"name", kNames[i]},
             {"pbrMetallicRoughness", Json{{"baseColorFactor", colour}, {"metallicFactor", 0.0}, {"roughnessFactor", 0.9}}},
             {"extensions", Json{{"VRMC_materials_mtoon", toon}}}});
    // Only the indices differ from one primitive to the next; the attributes refer to the same
    // vertex accessors each time, so the vertex data is stored once.
    const std::size_t index_view = b.add_view(vornakel::asset_validation::testing::u16s(m.indices[i]));
    set_target(b, index_view, 34963);
    primitives.push_back(
        Json{{"attributes", attributes},
             {"indices", b.add_accessor(index_view, 5123, "SCALAR", m.indices[i].size())},
             {"material", i}});
  }
  b.doc["meshes"] = Json::array({Json{{"name", "Body"}, {"primitives", primitives}}});

  // Bones carry no rotation, so binding undoes the rest translation alone.
  std::vector<float> inverse_binds;
  // Matrices are stored column by column, so the translation is in the last row of numbers here.
  // It is the negated model position, not the one relative to the parent: the spine gets -0.98 in
  // Y.
  for (const Bone& bone : bones)
    inverse_binds.insert(inverse_binds.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(-bone.at.x),
                                               static_cast<float>(-bone.at.y), static_cast<float>(-bone.at.z), 1});
  Json joints = Json::array();
  // Joint i is node i is bone i. Reordering this list would tie the boxes to the wrong bones,
  // since the vertices store bone indices.
  for (std::size_t i = 0; i < bones.size(); ++i) joints.push_back(i);
  b.doc["skins"] = Json::array({Json{{"inverseBindMatrices", b.add_accessor(b.add_view(floats(inverse_binds)), 5126,
                                                                               "MAT4", bones.size())},
                                     {"joints", joints},
                                     {"skeleton", 0}}});
  // Taken before the node is added, so it is the index the node will have. The scene and the
  // first-person annotation below both use it.
  const std::size_t body_node = b.doc["nodes"].size();
  b.doc["nodes"].push_back(Json{{"name", "Body"}, {"mesh", 0}, {"skin", 0}});
  // The body becomes a second root beside the hips. A skinned mesh is placed by its joints, so it
  // need not hang under a bone.
  b.doc["scenes"][0]["nodes"].push_back(body_node);

  // The permissions are set to their widest values, in keeping with the CC0 dedication. licenseUrl
  // names VRM's own licence page, and the CC0 deed goes in otherLicenseUrl.
  Json meta = Json::object();
  meta["name"] = "Vornakel Standard Avatar";
  meta["version"] = "1";
  meta["authors"] = Json::array({kAuthor});
  meta["copyrightInformation"] = "Dedicated to the public domain (CC0 1.0)";
  meta["licenseUrl"] = "https://vrm.dev/licenses/1.0/";
  meta["otherLicenseUrl"] = kCc0Url;
  meta["avatarPermission"] = "everyone";
  meta["commercialUsage"] = "corporation";
  meta["creditNotation"] = "unnecessary";
  meta["allowRedistribution"] = true;
  meta["modification"] = "allowModificationRedistribution";
  for (const char* key : {"allowExcessivelyViolentUsage", "allowExcessivelySexualUsage",
                          "allowPoliticalOrReligiousUsage", "allowAntisocialOrHateUsage"})
    meta[key] = true;
  Json vrm = Json::object();
  vrm["specVersion"] = "1.0";
  vrm["meta"] = meta;
  vrm["humanoid"] = Json{{"humanBones", humanoid_bones(bones)}};
  // The head is hidden in first person so the camera does not see its inside.
  vrm["firstPerson"] = Json{{"meshAnnotations", Json::array({Json{{"node", body_node}, {"type", "auto"}}})}};
  // The eyes are painted on: looking is left to the head, from between the eyes.
  vrm["lookAt"] = Json{{"type", "expression"}, {"offsetFromHeadBone", {0.0, 0.12, 0.09}}};
  // glTF requires an extension that is used anywhere in the document to be named here, including
  // the one that appears only inside the materials.
  b.doc["extensionsUsed"] = Json::array({"VRMC_materials_mtoon", "VRMC_vrm"});
  b.doc["extensions"] = Json{{"VRMC_vrm", vrm}};
  return b.glb();
}

// ---- the motions

// A pose: each bone's rotation as angles in degrees (see from_euler) and the hips' offset from
// its rest position.
struct Pose {
  // One entry per bone, in the order of the bone list; zero means the rest pose.
  std::vector<Vec3> angles;
  Vec3 hips{0, 0, 0};
};

// Mixes the angles themselves rather than quaternions; w = 0 gives a and w = 1 gives b. Both poses
// must come from the same bone list, as b is indexed by the size of a.
Pose blend(const Pose& a, const Pose& b, double w) {
  Pose out = a;
  for (std::size_t i = 0; i < a.angles.size(); ++i) out.angles[i] = a.angles[i] * (1 - w) + b.angles[i] * w;
  out.hips = a.hips * (1 - w) + b.hips * w;
  return out;
}

// Writes poses in terms of the left side; the right side gets the mirror image (a mirror across
// X keeps rotations about X and turns those about Y and Z round).
class Poser {
 public:
  // Keeps a reference to the bone list, which must outlive the Poser. The pose starts with each
  // angle at zero, the T-pose.
  explicit Poser(const std::vector<Bone>& bones) : bones_(bones), pose_{std::vector<Vec3>(bones.size(), {0, 0, 0})} {}
  // Gives direct access to a bone's angles with no mirroring. Assigning to it replaces the whole
  // rotation, including what standing or crouching had set.
  Vec3& centre(std::string_view name) { return pose_.angles[bone_index(bones_, name)]; }
  // Angles are given as for the left: {0, 0, -72} lowers the left arm and is stored as {0, 0, 72}
  // to lower the right one as well.
  void side(bool left, const std::string& name, Vec3 degrees) {
    pose_.angles[bone_index(bones_, (left ? "left" : "right") + name)] =
        left ? degrees : Vec3{degrees.x, -degrees.y, -degrees.z};
  }
  void both(const std::string& name, Vec3 degrees) {
    side(true, name, degrees);
    side(false, name, degrees);
  }
  // Fingers curled toward the palm by `curl` degrees per joint, the thumb by `thumb`.
  void hands(double curl, double thumb) {
    // The left fingers point along +X with the palm down, so a negative turn about Z bends them
    // downward. The curl adds up along the finger: 55 per joint turns the tip by 165 degrees.
    for (const char* finger : {"Index", "Middle", "Ring", "Little"})
      for (const char* part : {"Proximal", "Intermediate", "Distal"}) both(std::string(finger) + part, {0, 0, -curl});
    // The thumb lies beside the palm, so it folds in mainly about Y, its angle shared out over the
    // three joints.
    both("ThumbMetacarpal", {0, thumb * 0.5, -thumb * 0.3});
    both("ThumbProximal", {0, thumb * 0.6, 0});
    both("ThumbDistal", {0, thumb * 0.6, 0});
  }
  // A foot turned so its sole stays level under the thigh and shin angles given.
  void leg(bool left, double thigh, double knee, double extra_foot = 0) {
    side(left, "UpperLeg", {thigh, 0, 0});
    side(left, "LowerLeg", {knee, 0, 0});
    // Rotations add up down the leg, so the foot turns back by their sum: a thigh at -75 and a
    // knee at 120 need -45. extra_foot then tips it away from level.
    side(left, "Foot", {-(thigh + knee) + extra_foot, 0, 0});
  }
  // Replaces the offset and does not add to it, so a motion built on crouching has to repeat the
  // lowered height.
  void hips(Vec3 offset) { pose_.hips = offset; }
  Pose& pose() { return pose_; }

 private:
  const std::vector<Bone>& bones_;
  Pose pose_;
};

// Standing at ease: arms down beside the body, hands relaxed.
Poser standing(const std::vector<Bone>& bones) {
  Poser p(bones);
  // Brings the arms down from the T-pose; stopping short of 90 degrees keeps the hands clear of
  // the body.
  p.both("UpperArm", {0, 0, -72});
  p.both("LowerArm", {0, -12, 0});
  p.hands(12, 15);
  p.both("LowerLeg", {2, 0, 0});
  // Cancels the slight knee bend above so the soles stay flat.
  p.both("Foot", {-2, 0, 0});
  return p;
}

// Crouching with the feet where they stand: hips lowered and moved back so the bent legs reach
// the floor below them, the back leaning forward and the head raised to look ahead.
Poser crouching(const std::vector<Bone>& bones) {
  Poser p = standing(bones);
  p.leg(true, -75, 120);
  p.leg(false, -75, 120);
  // Matched to the leg angles: a thigh of 0.38 at -75 degrees and a shin of 0.39 at 45 reach about
  // 0.37 down instead of 0.77, and 0.09 forward. Lowering the hips by 0.39 and moving them back by
  // 0.09 keeps the feet in place, so change these numbers together.
  p.hips({0, -0.39, -0.09});
  p.centre("spine") = {18, 0, 0};
  p.centre("chest") = {10, 0, 0};
  // Neck and head together turn back 26 degrees against the 28 of spine and chest, which keeps the
  // gaze nearly level.
  p.centre("neck") = {-12, 0, 0};
  p.centre("head") = {-14, 0, 0};
  p.both("UpperArm", {-25, 0, -68});
  p.both("LowerArm", {0, -40, 0});
  return p;
}

// One clip to be sampled by motion_glb. The name serves as both the file name and the animation's
// name.
struct Motion {
  const char* name;
  double seconds;
  // When set, the last frame is sampled at the start of the clip, so the pose function should be
  // periodic in phase.
  bool loops;
  const char* source;  // what the clip shows, kept in its extras
  // The looping clips work from phase and the others from t. The functions hold the bone list by
  // reference, so it has to outlive them.
  std::function<Pose(double phase, double t)> pose;  // phase: 0 to 2π over the clip
};

double smooth(double w) { return w * w * (3 - 2 * w); }

// Poses held at given times, eased from one to the next.
Pose keyed(const std::vector<std::pair<double, Pose>>& keys, double t) {
  // Needs at least one key, with times rising strictly, since the step between neighbours is
  // divided by. Times outside the keys hold the first or last pose.
  if (t <= keys.front().first) return keys.front().second;
  for (std::size_t i = 1; i < keys.size(); ++i)
    if (t <= keys[i].first) {
      // The share of the way between two keys: with keys at 0 and 0.28, t = 0.14 gives 0.5.
      const double w = (t - keys[i - 1].first) / (keys[i].first - keys[i - 1].first);
      return blend(keys[i - 1].second, keys[i].second, smooth(w));
    }
  return keys.back().second;
}

// Each function builds its pose afresh from the time it is given and carries nothing over from one
// call to the next, so frames can be sampled in any order.
std::vector<Motion> motions(const std::vector<Bone>& bones) {
  using std::cos;
  using std::sin;
  // Keeps only the positive half of a wave, for movements that happen in one half of the cycle and
  // rest in the other.
  auto pos = [](double v) { return std::max(0.0, v); };
  std::vector<Motion> list;

  list.push_back({"idle", 2.5, true, "standing, breathing, glancing aside", [&bones](double p, double) {
                    Poser s = standing(bones);
                    s.centre("chest") = {1.5 * sin(p), 0, 0};
                    s.centre("upperChest") = {-0.8 * sin(p), 0, 0};
                    s.centre("neck") = {-0.5 * sin(p), 0, 0};
                    s.centre("head") = {1.0 * sin(2 * p), 4 * sin(p), 0};
                    s.centre("hips") = {0, 0, 1.0 * sin(p)};
                    // Turns against the hips by the same angle, so the sway stays in the pelvis
                    // and the upper body remains upright.
                    s.centre("spine") = {0, 0, -1.0 * sin(p)};
                    s.both("UpperArm", {0, 0, -72 + 1.5 * sin(p)});
                    // Sinks from 0 at the start to 0.008 at half the cycle and comes back, so the
                    // loop joins without a jump.
                    s.hips({0, -0.004 * (1 - cos(p)), 0});
                    return s.pose();
                  }});

  list.push_back({"walk", 1.333, true, "walking in place, arms swinging", [&bones, pos](double p, double) {
                    Poser s = standing(bones);
                    for (bool left : {true, false}) {
                      const double k = left ? 1 : -1;  // the right side half a cycle later
                      // A negative turn about X swings the leg forward. The arm below uses the
                      // opposite sign, so each arm moves against the leg on its own side.
                      const double thigh = -28 * k * sin(p);
                      // The knee bends from 5 up to 45 degrees while the thigh is moving forward,
                      // which lifts the foot as it passes under the body.
                      const double knee = 5 + 40 * pos(k * cos(p));
                      // leg would hold the sole level; adding back 0.6 of the leg's angle leaves
                      // only 0.4 of that correction, so the foot partly follows the shin.
                      s.leg(left, thigh, knee, -10 * k * sin(p) + (thigh + knee) * 0.6);
                      // Bends the toes upward only while the thigh is behind the body, as the heel
                      // comes up.
                      s.side(left, "Toes", {-12 * pos(-k * sin(p)), 0, 0});
                      s.side(left, "UpperArm", {20 * k * sin(p), 0, -74});
                      s.side(left, "LowerArm", {0, -(15 + 15 * pos(-k * sin(p))), 0});
                    }
                    s.centre("hips") = {0, -5 * sin(p), 0};
                    s.centre("spine") = {3, 1 * sin(p), 0};
                    s.centre("upperChest") = {0, 4 * sin(p), 0};
                    s.centre("head") = {0, 0, 0};
                    // Doubling the phase gives one bob per step, two per cycle. The hips are
                    // lowest, at -0.025, when the legs are furthest apart.
                    s.hips({0, 0.015 * cos(2 * p) - 0.01, 0});
                    return s.pose();
                  }});

  list.push_back({"run", 0.933, true, "running in place, elbows bent", [&bones, pos](double p, double) {
                    Poser s = standing(bones);
                    s.hands(55, 30);
                    for (bool left : {true, false}) {
                      const double k = left ? 1 : -1;
                      // Swings between -55 and 35 degrees, further forward than back, unlike the
                      // even swing of the walk.
                      const double thigh = -10 - 45 * k * sin(p);
                      const double knee = 20 + 75 * pos(k * cos(p));
                      s.leg(left, thigh, knee, -15 * k * sin(p) + (thigh + knee) * 0.5);
                      s.side(left, "UpperArm", {38 * k * sin(p), 0, -66});
                      // The elbow stays bent between 70 and 90 degrees through the whole cycle.
                      s.side(left, "LowerArm", {0, -(80 + 10 * k * sin(p)), 0});
                    }
                    s.centre("hips") = {0, -8 * sin(p), 0};
                    s.centre("spine") = {12, 0, 0};
                    s.centre("upperChest") = {0, 10 * sin(p), 0};
                    s.centre("head") = {-8, 0, 0};
                    s.hips({0, 0.03 * cos(2 * p) - 0.04, 0});
                    return s.pose();
                  }});

  // Jump and land meet in the same pose: legs tucked, arms out.
  auto airborne = [&bones](double lift) {
    Poser s = standing(bones);
    s.leg(true, -22, 32, 10);
    s.leg(false, -22, 32, 10);
    s.both("UpperArm", {-20, 0, -45});
    s.both("LowerArm", {0, -25, 0});
    s.hips({0, lift, 0});
    return s.pose();
  };
  list.push_back({"jump", 1.333, false, "crouching, springing up, legs tucked in the air",
                  [&bones, airborne](double, double t) {
                    Poser dip = standing(bones);
                    dip.leg(true, -45, 80);
                    dip.leg(false, -45, 80);
                    dip.centre("spine") = {22, 0, 0};
                    dip.centre("head") = {-12, 0, 0};
                    dip.both("UpperArm", {45, 0, -70});
                    // The hips drop to suit the bent legs; a deeper knee bend needs a lower value,
                    // or the feet leave the floor.
                    dip.hips({0, -0.2, -0.05});
                    Poser push = standing(bones);
                    // The extra 35 degrees point the feet down for the push-off on tiptoe, and the
                    // toes are bent back up below to stay against the ground.
                    push.leg(true, 4, 4, 35);
                    push.leg(false, 4, 4, 35);
                    push.both("Toes", {-15, 0, 0});
                    push.centre("spine") = {-4, 0, 0};
                    push.both("UpperArm", {-70, 0, -25});
                    push.both("LowerArm", {0, -10, 0});
                    push.hips({0, 0.05, 0});
                    Poser tuck = standing(bones);
                    tuck.leg(true, -40, 70, 15);
                    tuck.leg(false, -40, 70, 15);
                    tuck.both("UpperArm", {-45, 0, -30});
                    tuck.both("LowerArm", {0, -20, 0});
                    tuck.hips({0, 0.08, 0});
                    // The last key falls on the clip's length, 1.333, so the clip ends exactly in
                    // the airborne pose. Change the two together.
                    return keyed({{0.0, standing(bones).pose()},
                                  {0.28, dip.pose()},
                                  {0.45, push.pose()},
                                  {0.85, tuck.pose()},
                                  {1.333, airborne(0.03)}},
                                 t);
                  }});

  list.push_back({"land", 1.267, false, "touching down, absorbing the fall, standing up",
                  [&bones, airborne](double, double t) {
                    Poser impact = standing(bones);
                    impact.leg(true, -62, 105);
                    impact.leg(false, -62, 105);
                    impact.centre("spine") = {26, 0, 0};
                    impact.centre("chest") = {6, 0, 0};
                    impact.centre("head") = {-18, 0, 0};
                    impact.both("UpperArm", {-30, 0, -58});
                    impact.both("LowerArm", {0, -30, 0});
                    impact.hips({0, -0.3, -0.07});
                    Poser rise = standing(bones);
                    rise.leg(true, -25, 42);
                    rise.leg(false, -25, 42);
                    rise.centre("spine") = {9, 0, 0};
                    rise.centre("head") = {-4, 0, 0};
                    rise.hips({0, -0.06, -0.02});
                    // The impact comes after just 0.16 seconds and the two later stretches are
                    // much longer, so the drop looks sudden and the recovery slow.
                    return keyed({{0.0, airborne(0.03)},
                                  {0.16, impact.pose()},
                                  {0.6, rise.pose()},
                                  {1.267, standing(bones).pose()}},
                                 t);
                  }});

  list.push_back({"fall", 2.5, true, "falling, arms raised, legs paddling", [&bones](double p, double) {
                    Poser s = standing(bones);
                    s.hands(4, 5);
                    for (bool left : {true, false}) {
                      const double k = left ? 1 : -1;
                      s.leg(left, -25 + 12 * k * sin(p), 38 + 10 * k * cos(p), 25);
                      // A positive turn about Z lifts the arms above the horizontal, here by 14 to
                      // 30 degrees, where standing has them at -72.
                      s.side(left, "UpperArm", {-20 + 6 * k * sin(p), 0, 22 + 8 * k * cos(p)});
                      s.side(left, "LowerArm", {0, -30 - 8 * k * sin(p), 0});
                    }
                    s.centre("spine") = {-6, 0, 0};
                    s.centre("chest") = {-4, 0, 0};
                    s.centre("head") = {12, 0, 0};
                    return s.pose();
                  }});

  list.push_back({"crouch_idle", 2.933, true, "crouching still, breathing, looking round", [&bones](double p, double) {
                    Poser s = crouching(bones);
                    // Assigning replaces the crouch's own angles, so its 10 for the chest, and the
                    // -14 for the head below, are repeated as the middle of each movement.
                    s.centre("chest") = {10 + 1.5 * sin(p), 0, 0};
                    s.centre("head") = {-14, 10 * sin(p), 0};
                    s.hips({0, -0.39 - 0.005 * (1 - cos(p)), -0.09});
                    return s.pose();
                  }});

  list.push_back({"crouch_walk", 2.0, true, "walking in place while crouching", [&bones, pos](double p, double) {
                    Poser s = crouching(bones);
                    for (bool left : {true, false}) {
                      const double k = left ? 1 : -1;
                      // The thigh swings between -93 and -57 degrees, and the knee bends up to 138
                      // as the leg comes forward, so the steps stay low.
                      s.leg(left, -75 - 18 * k * sin(p), 120 + 18 * pos(k * cos(p)));
                      s.side(left, "UpperArm", {-25 + 12 * k * sin(p), 0, -68});
                    }
                    s.centre("hips") = {0, -4 * sin(p), 0};
                    s.centre("upperChest") = {0, 3 * sin(p), 0};
                    // The base values are those of crouching; only the small bob, twice per cycle,
                    // is new.
                    s.hips({0, -0.39 + 0.012 * cos(2 * p), -0.09});
                    return s.pose();
                  }});
  return list;
}

// The sampling rate aimed at. The real spacing is fitted to the clip's length in motion_glb.
constexpr double kFramesPerSecond = 20;

// Writes a file with the skeleton and one animation but no mesh. It samples the whole motion
// first, because a bone can only be stored as still once all its frames are known.
std::string motion_glb(const std::vector<Bone>& bones, const Motion& motion) {
  GltfBuilder b;
  b.doc["asset"]["generator"] = kAuthor;
  add_skeleton_nodes(b, bones);

  // Rounded to whole steps: 1.333 seconds gives 27, each slightly shorter than a twentieth of a
  // second. One more sample than steps is taken, to include both ends.
  const int frames = static_cast<int>(std::lround(motion.seconds * kFramesPerSecond));
  std::vector<float> times;
  std::vector<Pose> poses;
  for (int i = 0; i <= frames; ++i) {
    // The last time is set directly rather than computed, so rounding cannot move the end of the
    // clip.
    const double t = i == frames ? motion.seconds : motion.seconds * i / frames;
    times.push_back(static_cast<float>(t));
    // A loop ends exactly where it begins.
    const double phase = motion.loops && i == frames ? 0.0 : 2 * kPi * i / frames;
    // A loop's last frame gets both phase and time 0, so its pose equals the first bit for bit
    // instead of differing by the rounding of sin(2π).
    poses.push_back(motion.pose(phase, motion.loops && i == frames ? 0.0 : t));
  }
  const std::size_t input = b.add_times(times);
  std::size_t still_input = 0;  // two keys, for bones that hold one pose throughout
  bool have_still_input = false;

  Json samplers = Json::array(), channels = Json::array();
  // The sampler is added first, so the channel can refer to it as the last one in the list.
  auto channel = [&](std::size_t node, const char* path, std::size_t sampler_input, std::size_t output) {
    samplers.push_back(Json{{"input", sampler_input}, {"output", output}, {"interpolation", "LINEAR"}});
    channels.push_back(Json{{"sampler", samplers.size() - 1}, {"target", Json{{"node", node}, {"path", path}}}});
  };
  for (std::size_t bone = 0; bone < bones.size(); ++bone) {
    std::vector<float> values;
    bool still = true;
    for (const Pose& pose : poses) {
      const Quat q = from_euler(pose.angles[bone]);
      values.insert(values.end(), {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z),
                                   static_cast<float>(q.w)});
      // Compares the newest four floats with the first four. Exact equality is enough, since equal
      // angles give equal results; the first frame is compared with itself.
      still = still && std::equal(values.end() - 4, values.end(), values.begin());
    }
    std::size_t sampler_input = input;
    if (still) {
      // Keeps the first quaternion and writes it again as the second key. Each clip has more than
      // two samples, so this always shortens the list.
      values.resize(8);
      std::copy_n(values.begin(), 4, values.begin() + 4);
      // The two-key time list is made when the first still bone turns up and then shared by the
      // others, so a clip without one carries no unused data.
      if (!have_still_input) {
        still_input = b.add_times({0.0f, static_cast<float>(motion.seconds)});
        have_still_input = true;
      }
      sampler_input = still_input;
    }
    channel(bone, "rotation", sampler_input, b.add_accessor(b.add_view(floats(values)), 5126, "VEC4", values.size() / 4));
  }
  std::vector<float> hips;
  for (const Pose& pose : poses) {
    // An animated translation replaces the node's own, so the rest position has to be added. The
    // hips have no parent, which makes the model position the local one too.
    const Vec3 at = bones[0].at + pose.hips;
    hips.insert(hips.end(), {static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(at.z)});
  }
  // Uses the full time list even if the offset never changes, because hips holds one value per
  // sampled frame.
  channel(0, "translation", input, b.add_accessor(b.add_view(floats(hips)), 5126, "VEC3", hips.size() / 3));

  b.doc["animations"] = Json::array({Json{{"name", motion.name},
                                          {"samplers", samplers},
                                          {"channels", channels},
                                          {"extras", Json{{"source_animation", std::string(kAuthor) + " procedural: " +
                                                                                   motion.source},
                                                          {"license", "CC0-1.0"}}}}});
  b.doc["extensionsUsed"] = Json::array({"VRMC_vrm_animation"});
  b.doc["extensions"] =
      Json{{"VRMC_vrm_animation", Json{{"specVersion", "1.0"}, {"humanoid", Json{{"humanBones", humanoid_bones(bones)}}}}}};
  return b.glb();
}

// Returns false only when the file cannot be opened; an empty file counts as read.
bool read_file(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Build outputs are replaced whole, so an interrupted build never leaves a partial file behind.
bool write_file(const fs::path& file, const std::string& bytes) {
  return vornakel::support::atomic_replace_file(file, bytes).has_value();
}

}  // namespace

// Returns 2 for wrong arguments and 1 for a file that cannot be read or written. The licence text
// is read before anything is made, so a missing one leaves no output.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_avatar_media OUTPUT_FOLDER CC0_TEXT\n");
    return 2;
  }
  const fs::path out = argv[1];
  std::string deed;
  if (!read_file(argv[2], deed)) {
    std::fprintf(stderr, "make_avatar_media: cannot read %s\n", argv[2]);
    return 1;
  }
  std::error_code made;
  // The error code overload does not throw; a folder that could not be made shows up as a failed
  // write below.
  fs::create_directories(out, made);
  // Has to live until the loop over the motions is done, since their functions refer to it.
  const std::vector<Bone> bones = skeleton();
  std::string notice =
      "The standard avatar (standard.vrm) and its motions (idle, walk, run, jump, land, fall, crouch_idle and\n"
      "crouch_walk, each a .vrma file) were made by Vornakel's build and are dedicated to the public domain.\n\n";
  bool ok = write_file(out / "standard.vrm", avatar_glb(bones));
  // Once a write has failed, ok stops the later clips from being built as well as written, and the
  // single message below covers them all.
  for (const Motion& motion : motions(bones)) ok = ok && write_file(out / (std::string(motion.name) + ".vrma"), motion_glb(bones, motion));
  ok = ok && write_file(out / "LICENSE-standard-avatar.txt", notice + deed);
  if (!ok) {
    std::fprintf(stderr, "make_avatar_media: cannot write the avatar media in %s\n", out.c_str());
    return 1;
  }
  return 0;
}
