// The page's libraries, bundled by scripts/build-web into one classic script
// (site/libs.js) that the served page loads and the page for opening from
// disk carries inline: three.js with its orbit controls for the 3D view,
// d3-zoom for panning and zooming the top-down view. They are reached
// through globalThis.mapgrowLibs.
import {
  AmbientLight, BufferAttribute, BufferGeometry, Color, ConeGeometry, DoubleSide, Group, LineBasicMaterial,
  LineSegments, Mesh, MeshBasicMaterial, PerspectiveCamera, PlaneGeometry, Raycaster, Scene, SphereGeometry, Vector2,
  Vector3, WebGLRenderer, Box3,
} from 'three';
import {OrbitControls} from 'three/examples/jsm/controls/OrbitControls.js';
import {select} from 'd3-selection';
import {zoom, zoomIdentity} from 'd3-zoom';

globalThis.mapgrowLibs = {
  THREE: {AmbientLight, BufferAttribute, BufferGeometry, Color, ConeGeometry, DoubleSide, Group, LineBasicMaterial,
          LineSegments, Mesh, MeshBasicMaterial, PerspectiveCamera, PlaneGeometry, Raycaster, Scene, SphereGeometry,
          Vector2, Vector3, WebGLRenderer, Box3},
  OrbitControls,
  d3: {select, zoom, zoomIdentity},
};
