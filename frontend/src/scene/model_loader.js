// three.js with the loaders and controls the pages use, in one module that every other
// module imports three from, so that one copy of three runs in a page. The avatar loaders
// live here too, since they are built on that same three.
export * from "three";
export { GLTFLoader } from "three/examples/jsm/loaders/GLTFLoader.js";
export { OrbitControls } from "three/examples/jsm/controls/OrbitControls.js";
export { TransformControls } from "three/examples/jsm/controls/TransformControls.js";
export { VRMLoaderPlugin, VRMUtils } from "@pixiv/three-vrm";
export { VRMAnimationLoaderPlugin, createVRMAnimationClip } from "@pixiv/three-vrm-animation";
