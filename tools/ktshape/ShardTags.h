// What a sharded screen adds to its hit records so that ktshape merge can
// put the hits of all shards in the order, and under the cut, of one screen.
#pragma once

#include "CommandLine.h"

#include "ktshape/streaming.h"

#include <cstdint>
#include <string>

namespace KTShapeTool {

/// SD tag of every record of a sharded screen's hit: "DATABASE OFFSET RANK"
/// (KTShape::KTScreenHit's place, the rank to float precision).
extern const char* const shardHitTag;
/// SD tag saying which screen and shard a record comes from:
/// "K/N hits=H screen=ID".
extern const char* const shardTag;

/// Reads "K/N" with 1 <= K <= N; false when it is not that.
bool ParseShard(const std::string& text, unsigned& shard, unsigned& shards);

/// The shardHitTag value of a hit, and back; false when it is not one.
std::string ShardHitValue(const KTShape::KTScreenHit& hit);
bool ParseShardHitValue(const std::string& value, KTShape::KTScreenHit& hit);

/// The shardTag value; the screen ID is a digest of every option that
/// changes which hits a screen finds, so shards of other screens stand out.
std::string ShardValue(const Arguments& args, unsigned shard, unsigned shards, unsigned hits);
/// Splits a shardTag value into "K", the rest ("N hits=H screen=ID") and the
/// hit count; false when it is not one.
bool ParseShardValue(const std::string& value, std::string& shard, std::string& screen, unsigned& hits);

} // namespace KTShapeTool
