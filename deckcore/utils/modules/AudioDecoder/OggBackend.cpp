// Ogg Vorbis through vorbisfile, reading the file through the C run time.
#include <vorbis/vorbisfile.h>

#include <algorithm>

#include "DecoderBackend.h"
#include "InputFile.h"

namespace deckcore {
namespace {

// Decodes Ogg Vorbis to interleaved 16-bit PCM by handing vorbisfile a set of stdio callbacks over
// a file this class owns. A successful open must come first, since read and seek go straight to
// the vorbisfile state it sets up.
class OggBackend : public DecoderBackend {
 public:
  ~OggBackend() override {
    // Only an opened state is cleared, including when open later refuses the format. This body
    // runs before file_ is destroyed, so the handle is still valid here.
    if (open_) ov_clear(&vorbis_);
  }

  DecoderKind kind() const override { return kDecoderOgg; }

  int32_t open(const std::string& path, bool, int32_t, AudioDecoder::StreamInfo& info) override {
    if (!file_.open(path)) return -1;
    const ov_callbacks callbacks = {&readFile, &seekFile, nullptr /* the file is ours */, &tellFile};
    if (ov_open_callbacks(file_.handle(), &vorbis_, nullptr, 0, callbacks) != 0) return -1;
    open_ = true;
    const vorbis_info* vi = ov_info(&vorbis_, -1);
    // Link -1 asks for the total over the whole file; vorbisfile answers with a negative code when
    // the stream is not seekable, which is refused below.
    const ogg_int64_t total = ov_pcm_total(&vorbis_, -1);
    if (!vi || vi->channels < 1 || vi->rate < 1 || total < 0) return -1;
    info.sampleRate = float(vi->rate);
    info.channels = vi->channels;
    info.bitsPerSample = 16;
    info.length = uint32_t(std::min<ogg_int64_t>(total, 0xFFFFFFFF));
    info.fileSize = file_.size32();
    return 0;
  }

  int32_t read(int32_t, uint8_t* buffer) override {
    long n = ov_read(&vorbis_, reinterpret_cast<char*>(buffer), AudioDecoder::kMinReadBytes,
                     0 /* little-endian */, 2, 1 /* signed */, &section_);
    if (n == OV_HOLE)  // a gap in the data: the next packet follows
      n = ov_read(&vorbis_, reinterpret_cast<char*>(buffer), AudioDecoder::kMinReadBytes, 0, 2, 1,
                  &section_);
    // vorbisfile's negative error codes become 0, the same value as the end of the stream.
    return n > 0 ? int32_t(n) : 0;
  }

  void seek(uint32_t frame) override { ov_pcm_seek(&vorbis_, ogg_int64_t(frame)); }

 private:
  static size_t readFile(void* out, size_t size, size_t count, void* f) {
    return std::fread(out, size, count, static_cast<std::FILE*>(f));
  }
  static int seekFile(void* f, ogg_int64_t offset, int whence) {
    return fseeko(static_cast<std::FILE*>(f), off_t(offset), whence);
  }
  static long tellFile(void* f) { return long(ftello(static_cast<std::FILE*>(f))); }

  InputFile file_;
  OggVorbis_File vorbis_{};
  bool open_ = false;
  int section_ = 0;
};

}  // namespace

std::unique_ptr<DecoderBackend> makeOggBackend() { return std::make_unique<OggBackend>(); }

}  // namespace deckcore
