/*
 * Turns one computed picture into BMP files through ImageMagick and Pillow, derives further forms
 * by rewriting headers, flipping rows or encoding RLE4, and collects the pixels that the external
 * decoders read back as references. Data passes to and from the tools through files: raw RGBA goes
 * in as a `.rgba` file, and each decoder leaves its pixels in a file named after its input. A tool
 * that exits non-zero is recorded by runTool as a test failure, not thrown, so its callers go on
 * and have to cope with empty results.
 */
#include "support/third_party.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "formats/bmp/bitmap.h"
#include "support/process.h"

namespace miroha::testing {
namespace {

// The first of `candidates` that can be run, else the name found on PATH.
std::string findProgram(const std::vector<std::string>& candidates, const std::string& name) {
  // The fixed locations win over PATH, which is searched only when none of them is executable.
  for (const std::string& candidate : candidates) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  const char* path = std::getenv("PATH");
  std::stringstream directories(path != nullptr ? path : "");
  std::string directory;
  while (std::getline(directories, directory, ':')) {
    const std::string candidate = directory + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // The bare name is returned instead of an error, so a missing tool is not reported at this
  // point.
  return name;
}

// The test picture: gradients with a scrambled blue channel so that the
// quantised variants keep many colours, and alpha that varies everywhere.
Bytes pictureRgba(uint32_t width = kPictureWidth, uint32_t height = kPictureHeight) {
  Bytes rgba;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Scaled so that the first column gives 0 and the last 255; with 37 columns, x = 18 gives 18
      // * 255 / 36 = 127. A single column would divide by zero and gets 128 instead. Green does
      // the same over the rows.
      rgba.push_back(static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 128));
      rgba.push_back(static_cast<uint8_t>(height > 1 ? y * 255 / (height - 1) : 128));
      rgba.push_back(static_cast<uint8_t>(((x * y * 7) ^ (x * 13)) & 0xFF));
      rgba.push_back(static_cast<uint8_t>((x * 7 + y * 11) & 0xFF));
    }
  }
  return rgba;
}

// ImageMagick writes only the long BMP headers for bit fields; the same
// file with a 40-byte header followed by its three masks.
Bytes toInfoHeaderWithMasks(const Bytes& v5) {
  // The offset has to come from the source file, because the copy below gets a new one.
  const uint32_t offBits = getU32(v5, bmp::bfOffBits);
  // 54 bytes are the 14-byte file header and the first 40 bytes of the info header. In the long
  // header the red, green and blue masks follow directly, so 12 more bytes carry them over and the
  // pixels then start at 66.
  Bytes file(v5.begin(), v5.begin() + 54 + 12);
  putU32(file, bmp::biSize, 40);
  putU32(file, bmp::bfOffBits, 66);
  file.insert(file.end(), v5.begin() + offBits, v5.end());
  // Set last, since it counts the pixel rows appended just before.
  putU32(file, bmp::bfSize, static_cast<uint32_t>(file.size()));
  return file;
}

// Prints one line of mode, width and height for each file, in argument order, and leaves the
// pixels in `<name>.rgba`. decodeWithPillow relies on both that order and that suffix.
constexpr char kPillowDecode[] = R"(
import sys
from PIL import Image
for name in sys.argv[1:]:
    image = Image.open(name)
    image.load()
    open(name + '.rgba', 'wb').write(image.convert('RGBA').tobytes())
    print(image.mode, image.size[0], image.size[1])
)";

// Needs `picture.rgba` in the directory beforehand. The varying alpha is saved first, because
// putalpha(255) then overwrites it in the same image.
constexpr char kPillowWrite32[] = R"(
import sys
from PIL import Image
directory, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
image = Image.frombytes('RGBA', (width, height), open(directory + '/picture.rgba', 'rb').read())
image.save(directory + '/pillow32alpha.bmp')
image.putalpha(255)
image.save(directory + '/pillow32opaque.bmp')
)";

}  // namespace

std::string imageMagickPath() { return findProgram({"/usr/bin/convert"}, "convert"); }
std::string pythonPath() { return findProgram({"/usr/bin/python3"}, "python3"); }
std::string pngcheckPath() { return findProgram({"/usr/bin/pngcheck"}, "pngcheck"); }

bool runTool(const std::string& program, const std::vector<std::string>& arguments,
             std::string* output) {
  const ProcessResult result = runProcess(program, arguments);
  // Handed over before the exit status is looked at, so a caller gets the output of a failed run
  // too.
  if (output != nullptr) *output = result.out;
  if (result.exitStatus != 0) {
    std::string line = program;
    for (const std::string& argument : arguments) line += " " + argument;
    // ADD_FAILURE records the failure without leaving the function, so the false below still
    // reaches the caller.
    ADD_FAILURE() << line << " exited with " << result.exitStatus << "\n"
                  << result.out << result.err;
    return false;
  }
  return true;
}

std::vector<DecodedImage> decodeWithPillow(const std::vector<std::string>& files) {
  std::vector<std::string> arguments = {"-c", kPillowDecode};
  arguments.insert(arguments.end(), files.begin(), files.end());
  std::string output;
  std::vector<DecodedImage> images;
  // One file that Pillow cannot read ends the script with an error and drops the results of all
  // files, so the vector holds either one entry for each input or none.
  if (!runTool(pythonPath(), arguments, &output)) return images;
  std::istringstream lines(output);
  for (const std::string& file : files) {
    DecodedImage image;
    lines >> image.mode >> image.width >> image.height;
    image.rgba = readFile(file + ".rgba");
    images.push_back(image);
  }
  return images;
}

Bytes decodeWithImageMagick(const std::string& file) {
  // The suffix differs from the `.rgba` that Pillow's script writes, so both readings of one file
  // can lie side by side.
  const std::string out = file + ".im.rgba";
  if (!runTool(imageMagickPath(), {file, "-depth", "8", "rgba:" + out})) return {};
  return readFile(out);
}

// RLE4 code for 4-bit rows; with `coverPadding` the last run of each row
// also covers the row's padding pixels, running past the row's end.
Bytes encodeRle4(const Bytes& rows, uint32_t width, uint32_t height, uint32_t stride,
                 bool coverPadding) {
  // Each row is encoded by itself, so no run crosses into the next row. Three or more equal pixels
  // become an encoded run; what lies between such runs becomes an absolute run, or an encoded one
  // if it is too short. The row 7 7 7 7 1 2 3 gives 04 77, then 00 03 12 30, then the end marker.
  Bytes code;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = rows.data() + static_cast<size_t>(y) * stride;
    auto pixel = [&](uint32_t x) -> uint8_t {
      // The left pixel of a byte is its high nibble: 0x5A holds 5 at even x and 10 at odd x.
      return (x & 1) != 0 ? (row[x / 2] & 0x0F) : (row[x / 2] >> 4);
    };
    auto runAt = [&](uint32_t x) {
      // Stops at 255 because the count is stored in one byte, and at `width` so that padding
      // nibbles are never compared.
      uint32_t run = 1;
      while (x + run < width && run < 255 && pixel(x + run) == pixel(x)) ++run;
      return run;
    };
    uint32_t x = 0;
    while (x < width) {
      const uint32_t run = runAt(x);
      if (run >= 3) {
        code.push_back(static_cast<uint8_t>(run));
        // An encoded run alternates between the two nibbles, so a run of one colour needs it in
        // both.
        code.push_back(static_cast<uint8_t>(pixel(x) << 4 | pixel(x)));
        x += run;
        continue;
      }
      // Pixels up to the next run of three, at most 20 at a time.
      uint32_t count = 0;
      while (x + count < width && count < 20 && (count == 0 || runAt(x + count) < 3)) ++count;
      // An absolute run needs at least three pixels: after a zero byte, the values 0, 1 and 2 are
      // the codes for end of line, end of bitmap and a position change.
      if (count >= 3) {
        code.push_back(0);
        code.push_back(static_cast<uint8_t>(count));
        // Two pixels to a byte, rounded up: five pixels take three bytes, the last with an unused
        // low nibble.
        Bytes packed((count + 1) / 2, 0);
        for (uint32_t i = 0; i < count; ++i) {
          packed[i / 2] |= static_cast<uint8_t>((i & 1) != 0 ? pixel(x + i) : pixel(x + i) << 4);
        }
        // Absolute runs are filled to a multiple of two bytes. Without this, a reader would take
        // the next code from the wrong position; five pixels thus take four bytes.
        if (packed.size() % 2 != 0) packed.push_back(0);
        code.insert(code.end(), packed.begin(), packed.end());
      } else {
        // One or two pixels as an encoded run of alternating nibbles.
        const uint8_t second = count == 2 ? pixel(x + 1) : 0;
        // The pair 4 7 becomes 02 47 and a single 9 becomes 01 90, whose low nibble is not drawn.
        code.push_back(static_cast<uint8_t>(count));
        code.push_back(static_cast<uint8_t>(pixel(x) << 4 | second));
      }
      x += count;
    }
    // Counted in pixels: a row of 37 in a stride of 20 bytes has room for 40, which leaves 3.
    const uint32_t padding = stride * 2 - width;
    if (coverPadding && padding > 0) {
      // The padding as one more run of the row's last pixel.
      code.push_back(static_cast<uint8_t>(padding));
      code.push_back(static_cast<uint8_t>(pixel(width - 1) << 4 | pixel(width - 1)));
    }
    code.push_back(0);
    code.push_back(y + 1 == height ? 1 : 0);  // end of bitmap after the last row
  }
  return code;
}

namespace {

// The test picture at `width` x `height` written by ImageMagick with `options`.
Bytes imageMagickBmp(const TempDir& dir, const std::string& name, uint32_t width, uint32_t height,
                     std::vector<std::string> options) {
  const std::string picture = dir.native(name + ".rgba");
  writeFile(picture, pictureRgba(width, height));
  // Raw RGBA has no header, so size and depth must stand before the input name. `-alpha off` comes
  // after it and before the caller's options, so those work on an opaque picture. The BMP3 prefix
  // asks for the 40-byte info header.
  std::vector<std::string> arguments = {"-size",
                                        std::to_string(width) + "x" + std::to_string(height),
                                        "-depth",
                                        "8",
                                        "rgba:" + picture,
                                        "-alpha",
                                        "off"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back("BMP3:" + dir.native(name));
  runTool(imageMagickPath(), arguments);
  return readFile(dir.native(name));
}

// A 4-bit BI_RGB file turned into RLE4 with `code` for its rows.
Bytes withRle4Code(const Bytes& plain, const Bytes& code) {
  // Everything before the rows, palette included, is kept as it is, so bfOffBits stays right for
  // the new code.
  const uint32_t offBits = getU32(plain, bmp::bfOffBits);
  Bytes rle4(plain.begin(), plain.begin() + offBits);
  putU32(rle4, bmp::biCompression, kBiRle4);
  // Compressed rows have no size that follows from width and height, so the length of the code is
  // stored.
  putU32(rle4, bmp::biSizeImage, static_cast<uint32_t>(code.size()));
  rle4.insert(rle4.end(), code.begin(), code.end());
  putU32(rle4, bmp::bfSize, static_cast<uint32_t>(rle4.size()));
  return rle4;
}

}  // namespace

RunLengthSample imageMagickRle8(const TempDir& dir, uint32_t width, uint32_t height) {
  const std::string name = "rle8-" + std::to_string(width) + "x" + std::to_string(height) + ".bmp";
  RunLengthSample sample;
  sample.file = imageMagickBmp(dir, name, width, height, {"-colors", "200", "-compress", "RLE"});
  // ImageMagick's own reader lets the runs into the padding spill into the
  // next rows; the same picture written uncompressed holds the pixels meant.
  const std::string plain = "plain8-" + name;
  // Called for the file it leaves in `dir`; the returned bytes are not needed. The same `-colors`
  // value as above is what makes the two pictures comparable.
  imageMagickBmp(dir, plain, width, height, {"-colors", "200", "-compress", "None"});
  sample.reference = decodeWithImageMagick(dir.native(plain));
  return sample;
}

RunLengthSample rle4IntoPadding(const TempDir& dir, uint32_t width, uint32_t height) {
  const std::string name =
      "plain4-" + std::to_string(width) + "x" + std::to_string(height) + ".bmp";
  const Bytes plain =
      imageMagickBmp(dir, name, width, height, {"-colors", "16", "-compress", "None"});
  RunLengthSample sample;
  // The size is tested first so that the bit count is not read from an empty or cut-off file.
  // encodeRle4 takes the rows as nibbles, so any other depth would give it meaningless pixels.
  if (plain.size() <= 54 || getU16(plain, bmp::biBitCount) != 4) {
    ADD_FAILURE() << "ImageMagick did not write a 4-bit file for " << name;
    return sample;
  }
  const uint32_t offBits = getU32(plain, bmp::bfOffBits);
  sample.file = withRle4Code(plain, encodeRle4(Bytes(plain.begin() + offBits, plain.end()), width,
                                               height, strideOf(width, 4), true));
  // Decoded from the uncompressed file, so the reference does not depend on any RLE4 reader.
  sample.reference = decodeWithImageMagick(dir.native(name));
  return sample;
}

std::vector<BmpVariant> makeBmpVariants(const TempDir& dir) {
  std::vector<BmpVariant> variants;
  const std::string picture = dir.native("picture.rgba");
  // Has to exist before the `magick` calls and Pillow's script, which read it by this name.
  writeFile(picture, pictureRgba());
  const std::string size = std::to_string(kPictureWidth) + "x" + std::to_string(kPictureHeight);
  auto magick = [&](const std::string& name, std::vector<std::string> options,
                    const std::string& format) {
    std::vector<std::string> arguments = {"-size", size, "-depth", "8", "rgba:" + picture};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(format + ":" + dir.native(name));
    runTool(imageMagickPath(), arguments);
    return readFile(dir.native(name));
  };
  auto add = [&](const std::string& name, const std::string& writer, const Bytes& file,
                 bool alpha) {
    BmpVariant variant;
    variant.name = name;
    variant.writer = writer;
    variant.file = file;
    // The fields are read back from the bytes and so describe what the tool really wrote, not what
    // it was asked for.
    if (file.size() >= 54) {
      variant.width = getU32(file, bmp::biWidth);
      // A negative height marks rows stored top first, so the size is its absolute value and the
      // sign goes into topDown.
      variant.height = static_cast<uint32_t>(std::abs(getS32(file, bmp::biHeight)));
      variant.bitCount = getU16(file, bmp::biBitCount);
      variant.compression = getU32(file, bmp::biCompression);
      variant.topDown = getS32(file, bmp::biHeight) < 0;
    }
    variant.alpha = alpha;
    // Forms altered in code exist only in memory until now, while the decoders below open files by
    // name.
    writeFile(dir.native(name), file);
    variants.push_back(variant);
  };

  const std::vector<std::string> opaque = {"-alpha", "off"};
  auto withOpaque = [&](std::vector<std::string> options) {
    // Placed in front so that alpha is gone before colours are reduced or a type is chosen.
    options.insert(options.begin(), opaque.begin(), opaque.end());
    return options;
  };
  add("im1.bmp", "ImageMagick",
      magick("im1.bmp", withOpaque({"-colors", "2", "-type", "Palette"}), "BMP3"), false);
  const Bytes im4 = magick("im4.bmp", withOpaque({"-colors", "16", "-compress", "None"}), "BMP3");
  add("im4.bmp", "ImageMagick", im4, false);
  const Bytes im8 = magick("im8.bmp", withOpaque({"-colors", "200", "-compress", "None"}), "BMP3");
  add("im8.bmp", "ImageMagick", im8, false);
  add("im8rle.bmp", "ImageMagick",
      magick("im8rle.bmp", withOpaque({"-colors", "200", "-compress", "RLE"}), "BMP3"), false);
  // The plain BMP format gives the long header with masks that toInfoHeaderWithMasks expects. That
  // source file has a `v5` name of its own and does not become a variant.
  add("im555.bmp", "ImageMagick, header shortened to 40 bytes in code",
      toInfoHeaderWithMasks(
          magick("im555v5.bmp", withOpaque({"-define", "bmp:subtype=RGB555"}), "BMP")),
      false);
  add("im565.bmp", "ImageMagick, header shortened to 40 bytes in code",
      toInfoHeaderWithMasks(
          magick("im565v5.bmp", withOpaque({"-define", "bmp:subtype=RGB565"}), "BMP")),
      false);
  const Bytes im24 = magick("im24.bmp", withOpaque({"-type", "TrueColor"}), "BMP3");
  add("im24.bmp", "ImageMagick", im24, false);
  add("im24topdown.bmp", "ImageMagick, rows flipped in code", flipToTopDown(im24), false);
  add("im8topdown.bmp", "ImageMagick, rows flipped in code", flipToTopDown(im8), false);

  runTool(pythonPath(), {"-c", kPillowWrite32, dir.path(), std::to_string(kPictureWidth),
                         std::to_string(kPictureHeight)});
  add("pillow32alpha.bmp", "Pillow", readFile(dir.native("pillow32alpha.bmp")), true);
  add("pillow32opaque.bmp", "Pillow", readFile(dir.native("pillow32opaque.bmp")), false);

  // RLE4 from ImageMagick's 4-bit rows, encoded here.
  if (im4.size() > 54) {
    const uint32_t offBits = getU32(im4, bmp::bfOffBits);
    const uint32_t stride = strideOf(kPictureWidth, 4);
    // coverPadding stays false here, so each row's code stops at pixel 37; rle4IntoPadding makes
    // the form that runs on.
    const Bytes code =
        encodeRle4(Bytes(im4.begin() + offBits, im4.end()), kPictureWidth, kPictureHeight, stride);
    add("rle4.bmp", "encoded in code from ImageMagick's 4-bit rows", withRle4Code(im4, code),
        false);
  }

  std::vector<std::string> files;
  // Built in the order of `variants`, so decoded[i] belongs to variants[i].
  for (const BmpVariant& variant : variants) files.push_back(dir.native(variant.name));
  const std::vector<DecodedImage> decoded = decodeWithPillow(files);
  // The second bound matters when Pillow fails: the list is then empty and the references stay
  // empty.
  for (size_t i = 0; i < variants.size() && i < decoded.size(); ++i) {
    variants[i].reference = decoded[i].rgba;
    if (variants[i].compression == kBiRle4) {
      // Pillow 9.4 reads an absolute run of an odd number of RLE4 pixels as
      // one pixel short (it counts d / 2 bytes); ImageMagick reads it right.
      variants[i].reference = decodeWithImageMagick(files[i]);
    } else if (variants[i].alpha) {
      const Bytes withAlpha = decodeWithImageMagick(files[i]);
      // Starting at 3 in steps of 4 touches only the alpha bytes; the colours remain Pillow's.
      for (size_t p = 3; p < variants[i].reference.size() && p < withAlpha.size(); p += 4) {
        variants[i].reference[p] = withAlpha[p];
      }
    }
  }
  return variants;
}

}  // namespace miroha::testing
