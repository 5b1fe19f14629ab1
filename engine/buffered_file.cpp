/*
 * Moves bytes between the engine and one file a block at a time. For input the buffer is a window
 * on the file that starts at bufferOffset_, with pos_ as the next byte in it; Refill slides it on
 * once pos_ reaches len_. For output, bytes collect until Flush hands them over, and the first
 * error is kept, after which nothing more is written until Create starts anew.
 */
#include "engine/buffered_file.h"

#include <algorithm>

namespace engine {

int InputFile::Open(platform::FileSystem& files) {
  Close();
  files_ = &files;
  pos_ = len_ = 0;
  bufferOffset_ = 0;
  const int r = files.Open(path_, platform::OpenMode::kRead, handle_);
  if (r != 0) handle_ = platform::kNoFile;
  return r;
}

bool InputFile::Refill() {
  if (handle_ == platform::kNoFile) return false;
  // The old len_ is added before it is replaced: the first refill leaves the offset at 0, the one
  // after a full block makes it 32768. A read error counts as the end of the file.
  bufferOffset_ += static_cast<std::int64_t>(len_);
  std::size_t got = 0;
  if (files_->Read(handle_, buffer_.data(), buffer_.size(), got) != 0) got = 0;
  pos_ = 0;
  len_ = got;
  return got > 0;
}

bool InputFile::ReadBytes(std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    if (pos_ == len_ && !Refill()) return false;
    const std::size_t n = std::min(count, len_ - pos_);
    std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_), n, data);
    pos_ += n;
    data += n;
    count -= n;
  }
  return true;
}

int InputFile::Seek(std::int64_t offset) {
  if (handle_ == platform::kNoFile) return platform::dos::kInvalidHandle;
  // The window's end is included: pos_ == len_ then makes the next read refill from where the file
  // already stands. With 32768 bytes buffered from 0, a seek to 128 only sets pos_ to 128.
  if (offset >= bufferOffset_ && offset <= bufferOffset_ + static_cast<std::int64_t>(len_)) {
    pos_ = static_cast<std::size_t>(offset - bufferOffset_);
    return 0;
  }
  pos_ = len_ = 0;
  bufferOffset_ = offset;
  return files_->Seek(handle_, offset);
}

std::int64_t InputFile::Size() {
  return handle_ == platform::kNoFile ? -1 : files_->Size(handle_);
}

void InputFile::Close() {
  if (handle_ != platform::kNoFile) files_->Close(handle_);
  handle_ = platform::kNoFile;
  pos_ = len_ = 0;
  bufferOffset_ = 0;
}

int OutputFile::Create(platform::FileSystem& files, const platform::PString& path) {
  if (handle_ != platform::kNoFile) Close();
  files_ = &files;
  path_ = path;
  len_ = 0;
  written_ = 0;
  error_ = files.Open(path, platform::OpenMode::kCreate, handle_);
  created_ = error_ == 0;
  if (error_ != 0) handle_ = platform::kNoFile;
  return error_;
}

// The buffer is emptied also when nothing can be written, so Put never runs past it.
int OutputFile::Flush() {
  if (len_ > 0 && handle_ != platform::kNoFile && error_ == 0) {
    error_ = files_->Write(handle_, buffer_.data(), len_);
    if (error_ == 0) written_ += static_cast<std::int64_t>(len_);
  }
  len_ = 0;
  return error_;
}

int OutputFile::Patch(std::int64_t offset, const std::uint8_t* data, std::size_t count) {
  if (handle_ == platform::kNoFile) return error_ != 0 ? error_ : platform::dos::kInvalidHandle;
  // Flushing first makes written_ the end of the output, where the last Seek returns; the patched
  // bytes replace others and are not counted.
  if (Flush() != 0) return error_;
  int r = files_->Seek(handle_, offset);
  if (r == 0) r = files_->Write(handle_, data, count);
  if (r == 0) r = files_->Seek(handle_, written_);
  if (error_ == 0) error_ = r;
  return error_;
}

int OutputFile::Close() {
  if (handle_ == platform::kNoFile) return error_;
  Flush();
  const int r = files_->Close(handle_);
  if (error_ == 0) error_ = r;
  handle_ = platform::kNoFile;
  return error_;
}

// Works after Close too, because created_ outlives the handle: WritePcxTrailer closes, sees an
// error and can still erase. Buffered bytes are dropped.
void OutputFile::Discard() {
  if (handle_ != platform::kNoFile) files_->Close(handle_);
  handle_ = platform::kNoFile;
  len_ = 0;
  // A file that could not be created may be someone else's: leave it alone.
  if (created_ && files_ != nullptr) files_->Erase(path_);
  created_ = false;
}

}  // namespace engine
