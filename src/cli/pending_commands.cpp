#include "cli/pending_commands.h"

#include <CLI/CLI.hpp>

namespace miroha::cli {

CLI::App* addUnpackCommand(CLI::App& app, UnpackOptions& options) {
  CLI::App* command = app.add_subcommand(
      "unpack", "Write the entries of PAK archives unchanged, with a manifest for pack");
  command
      ->add_option("-o,--output", options.outputDirectory,
                   "Directory the entries go below (default: the current directory)")
      ->type_name("DIR");
  command->add_flag("--nested", options.nested,
                    "Unpack nested archives into subdirectories too (default: keep them as files)");
  addSelectionOptions(command, options.selection);
  addVerbosityOptions(command, options.verbosity);
  command->add_option("FILE", options.files, "Archives to unpack, in order")
      ->type_name("")
      ->required();
  return command;
}

int runUnpack(const CLI::App&, const UnpackOptions&) {
  return refuseUnbuiltCommand("miroha unpack");
}

CLI::App* addPackCommand(CLI::App& app, PackOptions& options) {
  CLI::App* command = app.add_subcommand("pack", "Build a PAK archive from a directory tree");
  command->add_option("-o,--output", options.output, "Archive to write (default: DIR.pak)")
      ->type_name("OUT.pak");
  command->add_option("--version", options.version, "Archive format version, 4 or 5 (default: 5)")
      ->type_name("4|5")
      ->check(CLI::IsMember({4, 5}));
  command->add_option("--key", options.key, "Key that scrambles the index")->type_name("K");
  command->add_flag("--plain-index", options.plainIndex, "Store the index without compression");
  command->add_flag("--fast", options.fast, "Compress quickly rather than as small as possible");
  command
      ->add_option("--manifest", options.manifest,
                   "Rebuild the archive that unpack described in manifest M, taking each "
                   "entry's bytes from its file now")
      ->type_name("M");
  command->add_flag("--drop-missing", options.dropMissing,
                    "Leave out manifest entries whose file is gone, instead of failing");
  command->add_flag("--force", options.force, "Replace an existing output archive");
  command->add_option("DIR", options.directory, "Directory whose files become the entries")
      ->type_name("")
      ->required();
  return command;
}

int runPack(const CLI::App&, const PackOptions&) { return refuseUnbuiltCommand("miroha pack"); }

GrpCommands addGrpCommands(CLI::App& app, GrpOptions& encodeOptions, GrpOptions& decodeOptions) {
  GrpCommands commands{};
  commands.group = app.add_subcommand("grp", "Encode or decode a single GRP picture");
  commands.group->require_subcommand(1);
  commands.encode = commands.group->add_subcommand("encode", "Encode a BMP or PNG picture as GRP");
  commands.encode
      ->add_option("--depth", encodeOptions.depth,
                   "Bits per pixel, 8, 24 or 32 (default: from the source: 8 for a paletted "
                   "picture, 24 for RGB, 32 for RGBA)")
      ->type_name("8|24|32")
      ->check(CLI::IsMember({8, 24, 32}));
  commands.encode->add_flag("--plain", encodeOptions.plain, "Store the pixels without compression");
  commands.encode->add_flag("--fast", encodeOptions.fast,
                            "Compress quickly rather than as small as possible");
  commands.encode->add_option("IN", encodeOptions.input, "Picture to encode (.bmp or .png)")
      ->type_name("")
      ->required();
  commands.encode->add_option("OUT", encodeOptions.output, "GRP file to write")
      ->type_name("")
      ->required();
  commands.decode = commands.group->add_subcommand("decode", "Decode a GRP picture to BMP or PNG");
  commands.decode->add_option("IN", decodeOptions.input, "GRP picture to decode")
      ->type_name("")
      ->required();
  commands.decode
      ->add_option("OUT", decodeOptions.output,
                   "Picture to write; its extension (.bmp or .png) chooses the format")
      ->required();
  return commands;
}

int runGrpEncode(const CLI::App&, const GrpOptions&) {
  return refuseUnbuiltCommand("miroha grp encode");
}

int runGrpDecode(const CLI::App&, const GrpOptions&) {
  return refuseUnbuiltCommand("miroha grp decode");
}

}  // namespace miroha::cli
