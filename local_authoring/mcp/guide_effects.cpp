// Topic "effects".
#include "local_authoring/mcp/guide_topics.hpp"

namespace vornakel::local_authoring::mcp {

std::string_view effect_assets_text() {
  static constexpr std::string_view text = R"md(# エフェクト素材の制作と利用

## まず試す

同梱の3つのエフェクト例（画面の画像、画面のGLSL、空間のEffekseer）から始めます。

## 画面効果と空間効果

target と renderer の組み合わせ: screen は image か glsl、world は effekseer です。

## .vkeffect 形式

ZIP32 で最上位に manifest.json を置きます。1つのZIPに最大128項目、1項目 16 MiB、展開後の合計 64 MiB、画像は最大 8192×8192 で RGBA として 256 MiB まで、manifest・GLSL・ライセンス文はそれぞれ 64 KiB までです。MIME タイプは "application/vnd.vornakel.effect+zip"、素材の kind は effect です。

### 画像

PNG・JPEG・WebP を使えます。

### GLSL

GLSL ES 3.00 の関数本体で、名前は vornakelEffect です。使える値は uv、uTime、uResolution、uProgress、uSeed、uOpacity です。パラメータは最大16個で、名前は u_ に英字・数字・下線が続く形、テクスチャは最大8枚です。

### Effekseer

Effekseer のパッケージを空間効果として再生します。

## ギミックの再生・停止とフェード

effect.play で再生し、同じ id の effect.stop で止めます。フェードの時間はミリ秒で指定します。

## 前の画面エフェクトに表示を合わせる

タイムラインの手順で sync_with_previous_effect を使います。

## CLI・MCPとワールドZIP

エフェクトは upload_asset（kind effect）で登録し、ワールドZIPには assets/ の素材として同梱されます。
)md";
  return text;
}

}  // namespace vornakel::local_authoring::mcp
