# The headers a program of its own includes, relative to the top of the tree;
# the install puts each at the same place under include/qvx/. A header that
# is not listed is the tree's own.
set(QVX_PUBLIC_HEADERS
  qvx/qvx.hpp
  platform/types.h
  platform/current_system.h
  platform/host_hooks.h
  platform/kernel/kernel.h
  platform/gdi/gdi.h
  platform/user/user.h
  platform/user/task.h
  platform/desktop/desktop.h
  render/records.h
  render/device/device.h
  render/device/render_target.h
  render/scene/scene.h
  render/pipeline/pipeline.h
  render/raster/raster.h)
# The model library's, installed where it is built.
set(QVX_PUBLIC_MODEL_HEADERS
  model/model.h
  model/load.h
  model/draw.h
  model/bands.h
  model/framing.h
  model/demo_style.h
  model/scene_lights.h
  model/formats.h
  model/arrays.h
  model/isolated_reader.h
  model/picture.h)
