// Vector and matrix arithmetic: unit vectors, matrix products, the identity,
// scale and translation entries, rotations from degrees, and the two ways a
// matrix is applied to a point. Every sum is formed in double and rounded to
// float only when it is stored into a record.
#include <cmath>

#include "render/scene/scene.h"

namespace qvx {

void NormalizeVector(Vector3* v) {
  // The length is taken in double and rounded to float once; each component
  // is then divided by that rounded length.
  const double x = v->x;
  const double y = v->y;
  const double z = v->z;
  const float length = static_cast<float>(std::sqrt(x * x + y * y + z * z));
  // A zero vector has no direction: it stays the zero vector rather than
  // turning into 0/0. A vector whose length is not a finite number (a NaN or
  // infinite component) becomes the zero vector too, so that no NaN reaches a
  // dot product of the lighting. Both contribute nothing to the lighting.
  if (!(length > 0.0f) || !std::isfinite(length)) {
    if (!(length == 0.0f)) *v = Vector3{};
    return;
  }
  v->x = static_cast<float>(x / length);
  v->y = static_cast<float>(y / length);
  v->z = static_cast<float>(z / length);
}

void MultiplyMatrices(const Matrix4* a, const Matrix4* b, Matrix4* out) {
  // The product is formed in a temporary, so out may also be one of the
  // operands; with distinct operands the result is the same either way.
  Matrix4 product;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const double sum = static_cast<double>(a->m[i][0]) * b->m[0][j] + static_cast<double>(a->m[i][1]) * b->m[1][j] +
                         static_cast<double>(a->m[i][2]) * b->m[2][j] + static_cast<double>(a->m[i][3]) * b->m[3][j];
      product.m[i][j] = static_cast<float>(sum);
    }
  }
  *out = product;
}

void SetIdentity(Matrix4* m) {
  for (auto& row : m->m)
    for (float& element : row) element = 0.0f;
  for (int i = 0; i < 4; ++i) m->m[i][i] = 1.0f;
}

void SetMatrixScale(double sx, double sy, double sz, Matrix4* m) {
  m->m[0][0] = static_cast<float>(sx);
  m->m[1][1] = static_cast<float>(sy);
  m->m[2][2] = static_cast<float>(sz);
}

void SetMatrixTranslation(double tx, double ty, double tz, Matrix4* m) {
  m->m[3][0] = static_cast<float>(tx);
  m->m[3][1] = static_cast<float>(ty);
  m->m[3][2] = static_cast<float>(tz);
}

void MakeRotation(double ax, double ay, double az, Matrix4* out) {
  // Sines and cosines in double, each stored as a float before it is used.
  const float ca = static_cast<float>(std::cos(ax * kDegreesToRadians));
  const float sa = static_cast<float>(std::sin(ax * kDegreesToRadians));
  const float cb = static_cast<float>(std::cos(ay * kDegreesToRadians));
  const float sb = static_cast<float>(std::sin(ay * kDegreesToRadians));
  const float cc = static_cast<float>(std::cos(az * kDegreesToRadians));
  const float sc = static_cast<float>(std::sin(az * kDegreesToRadians));

  Matrix4 rotateX;
  SetIdentity(&rotateX);
  rotateX.m[1][1] = ca;
  rotateX.m[1][2] = -sa;
  rotateX.m[2][1] = sa;
  rotateX.m[2][2] = ca;

  Matrix4 rotateY;
  SetIdentity(&rotateY);
  rotateY.m[0][0] = cb;
  rotateY.m[0][2] = sb;
  rotateY.m[2][0] = -sb;
  rotateY.m[2][2] = cb;

  Matrix4 rotateZ;
  SetIdentity(&rotateZ);
  rotateZ.m[0][0] = cc;
  rotateZ.m[0][1] = -sc;
  rotateZ.m[1][0] = sc;
  rotateZ.m[1][1] = cc;

  // Rx * Ry first, rounded into a temporary, then times Rz: under the
  // modelling convention the point turns about x, then y, then z.
  Matrix4 rotateXY;
  MultiplyMatrices(&rotateX, &rotateY, &rotateXY);
  MultiplyMatrices(&rotateXY, &rotateZ, out);
}

void ApplyModelling(const Matrix4* m, const Vector3* p, double out[3]) {
  const double x = p->x;
  const double y = p->y;
  const double z = p->z;
  for (int j = 0; j < 3; ++j) out[j] = x * m->m[0][j] + y * m->m[1][j] + z * m->m[2][j] + m->m[3][j];
}

void ApplyModellingToNormal(const Matrix4* m, const Vector3* n, double out[3]) {
  const double x = n->x;
  const double y = n->y;
  const double z = n->z;
  for (int j = 0; j < 3; ++j) out[j] = x * m->m[0][j] + y * m->m[1][j] + z * m->m[2][j];
}

void ApplyViewing(const Matrix4* m, const Vector3* p, double out[3]) {
  // Row 3 is an offset added to the point before the rotation. The offset
  // point is held as floats, as the projection holds it.
  const double x = static_cast<float>(static_cast<double>(p->x) + m->m[3][0]);
  const double y = static_cast<float>(static_cast<double>(p->y) + m->m[3][1]);
  const double z = static_cast<float>(static_cast<double>(p->z) + m->m[3][2]);
  for (int j = 0; j < 3; ++j) out[j] = x * m->m[0][j] + y * m->m[1][j] + z * m->m[2][j];
}

}  // namespace qvx
