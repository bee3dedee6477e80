// The llvmpipe peer (osmesa_peer.h).
//
// The triangles are the demo's own: its three copies of the built-in model,
// each corner transformed and projected by the renderer's own pipeline with
// the demo's eye, window and viewport, so llvmpipe fills the same pixels the
// demo's Gouraud and Phong Views fill. Each corner carries its screen
// position and depth, its world position and unit normal (turned towards the
// viewer, as the renderer turns it), and the surface colour of its pass.
// The shaders light with the renderer's model: ambient S x A, one point
// light's diffuse term S x kd x cos, and (Phong, per pixel) the specular term
// ks x s^ns of the light's ray mirrored about the normal against the Camera's
// one view direction, clamped at 1. Gouraud lights the corners (no specular
// term, as the renderer's corners have none) and interpolates the colour.
#include "bench/osmesa_peer.h"

#include <cstdlib>
#include <vector>

#ifdef QVX_HAVE_OSMESA
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>
#endif

#include "apps/builtin_model/demo_scene.h"
#include "apps/builtin_model/model_passes.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace qvx::bench {

namespace {

constexpr int kSize = 256;

// One corner as the shaders read it.
struct Corner {
  float screen[3];  // x, y (pixels, growing down), depth
  float world[3];
  float normal[3];
  float surface[3];
};

// The demo's pass colours (apps/sixview/sixview.cpp) for the shaded Views.
constexpr Vector3 kPassColors[kModelPasses] = {{1.0f, 0.4f, 0.4f}, {0.4f, 1.0f, 0.4f}, {0.4f, 0.4f, 1.0f}};
constexpr Vector3 kSecondPartColor = {1.0f, 1.0f, 1.0f};

struct Scene {
  std::vector<Corner> corners;
  Vector3 light;
  Vector3 lightColor;
  Vector3 ambient;
  Vector3 viewDirection;
  float kd = 0;
  float ks = 0;
  float exponent = 0;
  float nearDepth = 0;
  float farDepth = 0;
};

// Every corner of the demo's 3 x 189 triangles, through the renderer's own
// transform and projection, on a System of its own.
[[maybe_unused]] Scene DemoTriangles() {  // used where OSMesa is installed
  Scene scene;
  platform::System system;
  platform::ScopedSystem current(&system);
  constexpr platform::HINSTANCE kInstance = 0x0201;
  RegisterWindowClass(kInstance);
  Device* device = OpenDevice(kInstance, platform::SW_SHOWNORMAL);
  View* view = CreateView(0, 0, kSize, kSize, "peer", 1, device);
  Camera* camera = CreateCamera(0, 0, kSize, kSize, view);
  Light* light = NewLight(kPointLight);
  if (device == nullptr || view == nullptr || camera == nullptr || light == nullptr) return scene;
  camera->lights = light;
  SetUpDemoLight(light);
  SetUpDemoSurface(camera);
  camera->hither = 0.0f;
  camera->yon = 1e10f;
  SetUpDemoWindow(camera);
  camera->mode = kGouraudMode;
  SetUpDemoEye(camera);
  scene.light = light->position;
  scene.lightColor = light->color;
  scene.ambient = camera->ambientColor;
  scene.viewDirection = camera->viewDirection;
  scene.kd = camera->diffuseCoefficient;
  scene.ks = camera->specularCoefficient;
  scene.exponent = camera->specularExponent;

  ModelTriangle triangle;
  LinkModelTriangle(&triangle);
  float offsetX = kFirstPassOffset;
  bool first = true;
  for (int pass = 0; pass < kModelPasses; ++pass) {
    for (int row = 0; row < kModelRows; ++row) {
      const Vector3 surface = row >= kModelSecondPart ? kSecondPartColor : kPassColors[pass];
      FillModelTriangle(row, offsetX, &triangle);
      TransformPolygon(&triangle.polygon, camera);
      for (const Vertex* v = triangle.polygon.vertices; v != nullptr; v = v->next) {
        Corner c{{static_cast<float>(v->screenX), static_cast<float>(v->screenY), v->depth},
                 {v->worldPosition.x, v->worldPosition.y, v->worldPosition.z},
                 {v->worldNormal.x, v->worldNormal.y, v->worldNormal.z},
                 {surface.x, surface.y, surface.z}};
        scene.corners.push_back(c);
        if (first || v->depth < scene.nearDepth) scene.nearDepth = v->depth;
        if (first || v->depth > scene.farDepth) scene.farDepth = v->depth;
        first = false;
      }
    }
    offsetX += kPassOffsetStep;
  }
  FreeLight(light);
  FreeCamera(camera);
  DestroyView(view);
  CloseDevice(device);
  // Room either side, so no corner lies on a clipping plane.
  const float margin = (scene.farDepth - scene.nearDepth) * 0.01f + 1.0f;
  scene.nearDepth -= margin;
  scene.farDepth += margin;
  return scene;
}

#ifdef QVX_HAVE_OSMESA
// Screen pixels and depth to clip space; the varyings the two shadings use.
constexpr const char* kVertexCommon = R"(#version 120
attribute vec3 screen;
attribute vec3 world;
attribute vec3 normal;
attribute vec3 surface;
uniform vec2 depthRange;
void Place() {
  gl_Position = vec4((screen.x + 0.5) / 128.0 - 1.0, 1.0 - (screen.y + 0.5) / 128.0,
                     (screen.z - depthRange.x) / (depthRange.y - depthRange.x) * 2.0 - 1.0, 1.0);
}
)";

constexpr const char* kGouraudVertex = R"(
uniform vec3 lightPosition;
uniform vec3 lightColor;
uniform vec3 ambient;
uniform float kd;
varying vec3 color;
void main() {
  Place();
  vec3 d = normalize(world - lightPosition);
  float c = max(0.0, -dot(normal, d));
  color = min(surface * ambient + surface * kd * c * lightColor, vec3(1.0));
}
)";

constexpr const char* kGouraudFragment = R"(#version 120
varying vec3 color;
void main() { gl_FragColor = vec4(color, 1.0); }
)";

constexpr const char* kPhongVertex = R"(
varying vec3 p;
varying vec3 n;
varying vec3 s;
void main() {
  Place();
  p = world;
  n = normal;
  s = surface;
}
)";

constexpr const char* kPhongFragment = R"(#version 120
uniform vec3 lightPosition;
uniform vec3 lightColor;
uniform vec3 ambient;
uniform vec3 viewDirection;
uniform float kd;
uniform float ks;
uniform float exponent;
varying vec3 p;
varying vec3 n;
varying vec3 s;
void main() {
  vec3 unit = normalize(n);
  vec3 d = normalize(p - lightPosition);
  float c = max(0.0, -dot(unit, d));
  vec3 r = -2.0 * c * unit - d;
  float h = max(0.0, dot(r, viewDirection));
  float specular = ks * pow(h, exponent);
  gl_FragColor = vec4(min(s * ambient + (s * kd * c + specular) * lightColor, vec3(1.0)), 1.0);
}
)";

GLuint Compile(GLenum kind, const char* first, const char* second, std::string* why) {
  GLuint shader = glCreateShader(kind);
  const char* parts[2] = {first, second};
  glShaderSource(shader, second != nullptr ? 2 : 1, parts, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == 0) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    *why = std::string("shader: ") + log;
    return 0;
  }
  return shader;
}
#endif

}  // namespace

struct OsMesaPeer::State {
  Scene scene;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kSize * kSize * 4);
#ifdef QVX_HAVE_OSMESA
  OSMesaContext context = nullptr;
  GLuint program = 0;
#endif
};

OsMesaPeer::OsMesaPeer() : state_(new State) {}

OsMesaPeer::~OsMesaPeer() {
#ifdef QVX_HAVE_OSMESA
  if (state_->context != nullptr) OSMesaDestroyContext(state_->context);
#endif
  delete state_;
}

int OsMesaPeer::Triangles() const { return static_cast<int>(state_->scene.corners.size() / 3); }

#ifdef QVX_HAVE_OSMESA
bool OsMesaPeer::Open(PeerShading shading, std::string* why) {
  // llvmpipe draws on the calling thread only, with no rasteriser threads
  // of its own; read when the first context is made.
  setenv("LP_NUM_THREADS", "0", 1);
  state_->scene = DemoTriangles();
  if (state_->scene.corners.empty()) {
    *why = "the demo's triangles could not be made";
    return false;
  }
  const int attributes[] = {
      OSMESA_FORMAT, OSMESA_RGBA, OSMESA_DEPTH_BITS, 24, OSMESA_PROFILE, OSMESA_COMPAT_PROFILE, 0};
  state_->context = OSMesaCreateContextAttribs(attributes, nullptr);
  if (state_->context == nullptr) {
    *why = "OSMesa made no context";
    return false;
  }
  if (!OSMesaMakeCurrent(state_->context, state_->pixels.data(), GL_UNSIGNED_BYTE, kSize, kSize)) {
    *why = "OSMesa could not draw into the buffer";
    return false;
  }
  const bool phong = shading == PeerShading::kPhong;
  GLuint vertex = Compile(GL_VERTEX_SHADER, kVertexCommon, phong ? kPhongVertex : kGouraudVertex, why);
  GLuint fragment = Compile(GL_FRAGMENT_SHADER, phong ? kPhongFragment : kGouraudFragment, nullptr, why);
  if (vertex == 0 || fragment == 0) return false;
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glBindAttribLocation(program, 0, "screen");
  glBindAttribLocation(program, 1, "world");
  glBindAttribLocation(program, 2, "normal");
  glBindAttribLocation(program, 3, "surface");
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked == 0) {
    *why = "the shaders did not link";
    return false;
  }
  state_->program = program;
  glUseProgram(program);
  const Scene& s = state_->scene;
  auto uniform3 = [program](const char* name, const Vector3& v) {
    glUniform3f(glGetUniformLocation(program, name), v.x, v.y, v.z);
  };
  uniform3("lightPosition", s.light);
  uniform3("lightColor", s.lightColor);
  uniform3("ambient", s.ambient);
  if (phong) uniform3("viewDirection", s.viewDirection);
  glUniform1f(glGetUniformLocation(program, "kd"), s.kd);
  if (phong) {
    glUniform1f(glGetUniformLocation(program, "ks"), s.ks);
    glUniform1f(glGetUniformLocation(program, "exponent"), s.exponent);
  }
  glUniform2f(glGetUniformLocation(program, "depthRange"), s.nearDepth, s.farDepth);
  const Corner* corners = s.corners.data();
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Corner), corners->screen);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Corner), corners->world);
  glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, sizeof(Corner), corners->normal);
  glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, sizeof(Corner), corners->surface);
  for (GLuint i = 0; i < 4; ++i) glEnableVertexAttribArray(i);
  glViewport(0, 0, kSize, kSize);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_CULL_FACE);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClearDepth(1.0);
  return true;
}

void OsMesaPeer::Frame() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(state_->scene.corners.size()));
  glFinish();
}

std::string OsMesaPeer::Renderer() const {
  const GLubyte* name = glGetString(GL_RENDERER);
  return name != nullptr ? reinterpret_cast<const char*>(name) : "";
}
#else
bool OsMesaPeer::Open(PeerShading, std::string* why) {
  *why = "OSMesa is not installed (libosmesa6-dev): no llvmpipe peer";
  return false;
}
void OsMesaPeer::Frame() {}
std::string OsMesaPeer::Renderer() const { return ""; }
#endif

int OsMesaPeer::CoveredPixels() const {
  int covered = 0;
  for (size_t i = 0; i < state_->pixels.size(); i += 4)
    if (state_->pixels[i] != 0 || state_->pixels[i + 1] != 0 || state_->pixels[i + 2] != 0) ++covered;
  return covered;
}

}  // namespace qvx::bench
