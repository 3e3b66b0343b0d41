// Topic "zip".
#include "local_authoring/mcp/guide_topics.hpp"

namespace vornakel::local_authoring::mcp {

std::string_view world_zip_format_text() {
  static constexpr std::string_view text = R"md(# ワールドZIP制作仕様

## アーカイブの構造

最上位に world.json と manifest.json、素材は assets/ の直下に置きます。素材のファイル名は ASCII の英字・数字・"."・"_"・"-" で 200 バイトまでです。ZIP32 の Stored か Deflate、暗号化なし、分割なし、ZIP64 なしです。

## world.json

kind "world"、schema_version "1.0.0"、name（1〜120文字）、document、settings、source_version_id、source_version_name。

## manifest.json

format "morvelt-world"、format_version 1、document、schema_version、assets、asset_bytes。assets の各項目は id、kind、name、mime_type、size、sha256、path を持ちます。

## 同梱しない素材と対応付け

同梱しない素材は取り込み先の素材IDへの対応表で指定します。

## 現行の上限

| 項目 | 上限 |
|---|---|
| ZIPファイル | 1,040 MiB |
| 同梱素材（展開後） | 1 GiB |
| 2つのJSONファイル | 64 MiB |
| 素材数 | 2,000 |
| 素材の対応表 | 1 MiB・2,000 項目 |
| 単体の素材 | 既定 96 MiB |

## 取り込み後のIDと参照

取り込むと素材とリソースのIDは新しく振り直され、文書の参照も書き換えられます。

## ZIP化と取り込みの順序

文書を検証し、素材を揃えてからZIPにします。取り込みは manifest.json、world.json、素材の順に検査されます。

## 実装の参照先

get_schema の world-document と、このガイドの api トピックを参照してください。
)md";
  return text;
}

}  // namespace vornakel::local_authoring::mcp
