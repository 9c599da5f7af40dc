/*
 * Makes and reads the SD data that tags each hit of a sharded screen: the hit's database, offset
 * and rank, and a shard value holding "K/N", the hit count and a digest of the options that affect
 * the hits. Shards of one screen get the same digest because the options that do not change the
 * hits are left out.
 */
#include "ShardTags.h"

#include "platform/system/Strings.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace KTShapeTool {

const char* const shardHitTag = "KTShapeShardHit";
const char* const shardTag = "KTShapeShard";

bool ParseShard(const std::string& text, unsigned& shard, unsigned& shards) {
  // For example, "2/5" gives shard 2 of 5. "0/5", "6/5" and "2" are rejected.
  const std::size_t slash = text.find('/');
  return slash != std::string::npos && KTSystem::KTStringToNumber(text.substr(0, slash), shard) &&
         KTSystem::KTStringToNumber(text.substr(slash + 1), shards) && shards >= 1 && shard >= 1 &&
         shard <= shards;
}

std::string ShardHitValue(const KTShape::KTScreenHit& hit) {
  // Nine significant digits read back to the same float, so merged ties are
  // the screen's ties.
  char buffer[96];
  // For example, database 0, offset 4096 and rank 0.5 give "0 4096 0.5".
  std::snprintf(buffer, sizeof buffer, "%" PRIu32 " %" PRIu64 " %.9g", hit.database, hit.offset,
                static_cast<double>(hit.rank));
  return buffer;
}

bool ParseShardHitValue(const std::string& value, KTShape::KTScreenHit& hit) {
  char end = 0;
  // The trailing %c matches only if text follows the number; then the count is 4, so trailing text
  // is rejected.
  return std::sscanf(value.c_str(), "%" SCNu32 " %" SCNu64 " %f%c", &hit.database, &hit.offset, &hit.rank, &end) ==
         3;
}

namespace {

// FNV-1a: a stable digest, the same on every machine of a batch job.
std::uint64_t Digest(const std::string& text) {
  // The FNV-1a offset basis and prime, as used by the digest.
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text)
    h = (h ^ c) * 1099511628211ull;
  return h;
}

} // namespace

std::string ShardValue(const Arguments& args, unsigned shard, unsigned shards, unsigned hits) {
  // Outputs, threads and the shard itself do not change the hits.
  std::string options;
  // Each option is fed to the digest as name and value, each followed by a newline. For example,
  // "--hits 50" adds "--hits\n50\n".
  for (const auto& option : args.All())
    if (option.first != "--shard" && option.first != "--out" && option.first != "--scores" &&
        option.first != "--threads" && option.first != "--quiet")
      for (const std::string& value : option.second)
        options += option.first + '\n' + value + '\n';
  // Sixteen hex digits plus the terminating null.
  char id[17];
  std::snprintf(id, sizeof id, "%016" PRIx64, Digest(options));
  // For example, "2/5 hits=100 screen=" followed by the 16-digit digest.
  return KTSystem::KTFormat("%u/%u hits=%u screen=%s", shard, shards, hits, id);
}

bool ParseShardValue(const std::string& value, std::string& shard, std::string& screen, unsigned& hits) {
  const std::size_t slash = value.find('/'), space = value.find(' ');
  const std::size_t equals = value.find("hits="), screenAt = value.find(" screen=");
  if (slash == std::string::npos || space == std::string::npos || equals == std::string::npos ||
      screenAt == std::string::npos || slash > space ||
      !KTSystem::KTStringToNumber(value.substr(equals + 5, screenAt - equals - 5), hits))
    return false;
  // For "2/5 hits=100 screen=X", shard is "2" and screen is "5 hits=100 screen=X": the part that
  // all shards of one screen have in common.
  shard = value.substr(0, slash);
  screen = value.substr(slash + 1);
  return true;
}

} // namespace KTShapeTool
