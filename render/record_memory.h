// Internal to the renderer: the global memory behind its records (Device,
// View, Camera, Light). Each record lives in its own moveable global block,
// wired for the record's whole life so that its address never changes; the
// block's handle is kept in the record's memoryHandle field.
#pragma once

#include <cstdint>
#include <new>

#include "platform/kernel/kernel.h"
#include "platform/types.h"

namespace qvx {

// Allocates and wires a block for a T and constructs a T in it (every field
// at its in-class default) with memoryHandle set. Null when the allocation
// or the wiring fails, with the block released again.
template <typename T>
T* AllocateRecord() {
  const platform::HGLOBAL handle = platform::GlobalAlloc(platform::GMEM_MOVEABLE, sizeof(T));
  if (handle == 0) return nullptr;
  void* memory = platform::GlobalWire(handle);
  if (memory == nullptr || reinterpret_cast<uintptr_t>(memory) % alignof(T) != 0) {
    if (memory != nullptr) platform::GlobalUnWire(handle);
    platform::GlobalFree(handle);
    return nullptr;
  }
  T* record = new (memory) T();
  record->memoryHandle = handle;
  return record;
}

// Unwires and frees a block that was allocated and wired; GlobalFree's
// result (0 when the block was released).
inline platform::HGLOBAL ReleaseWiredBlock(platform::HGLOBAL block) {
  platform::GlobalUnWire(block);
  return platform::GlobalFree(block);
}

// Ends the record's life and releases its block. The handle is read before
// the record goes, since the record lives inside the block it names. Returns
// GlobalFree's result (0 when the block was released).
template <typename T>
platform::HGLOBAL ReleaseRecord(T* record) {
  const platform::HGLOBAL handle = record->memoryHandle;
  record->~T();
  return ReleaseWiredBlock(handle);
}

}  // namespace qvx
