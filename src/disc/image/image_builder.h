// The image side of the burner: the file tree, the settings that shape the
// image, the layout PrepareImage computes, and the stream of the image's
// blocks that a burn (or an image file) is written from.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "disc/engine/image_stream.h"
#include "disc/image/file_tree.h"
#include "disc/image/find_data.h"
#include "disc/image/image_layout.h"
#include "disc/image/metadata_builder.h"

namespace arkwell::disc {

// Asked before a file is taken into the tree; true leaves the file out.
using TSkipFileHook = std::function<bool(const std::string& source_path, TFindData& fd)>;

class TImageBuilder {
 public:
  explicit TImageBuilder(TTreeLimits limits = {});

  TFileTree& Tree() { return *FileTree; }
  const TFileTree& Tree() const { return *FileTree; }
  TImageSettings& Settings() { return ImageSettings; }
  const TImageSettings& Settings() const { return ImageSettings; }
  const TImageLayout& Layout() const { return ImageLayout; }
  bool LaidOut() const { return ImageLayout.Valid; }
  // A change to a setting that shapes the image makes the layout stale.
  void DiscardLayout() { ImageLayout.Valid = false; }

  // A fresh tree with only the root; the boot image is dropped.
  void Clear();
  TInsertResult InsertFile(const std::string& disc_folder, const std::string& source_path,
                           const TSkipFileHook& skip);
  // Adds a folder under an existing folder of the tree; null when the parent
  // is unknown, the name is taken or too long, or the tree is full.
  TDirEntry* InsertFolder(const std::string& disc_folder, const std::string& name,
                          const TSystemTime& time);

  // Lays out the image; returns the sectors before rounding to 32.
  std::uint32_t Prepare(std::int8_t time_zone_offset, timespec now_utc);

  // The metadata buffer for a session placed at `placement`; empty when the
  // tree is not laid out.
  std::vector<std::uint8_t> BuildMetadataBuffer(const TSessionPlacement& placement) const;
  // The whole image as blocks; null when the tree is not laid out.
  std::unique_ptr<TImageStream> OpenStream(const TSessionPlacement& placement) const;

 private:
  TTreeLimits TreeLimits;
  std::unique_ptr<TFileTree> FileTree;
  TImageSettings ImageSettings;
  TImageLayout ImageLayout;
};

}  // namespace arkwell::disc
