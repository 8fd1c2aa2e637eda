; Script pictures: a BitmapData filled, flood-filled, blurred and read back, a cloud of
; Perlin noise, and filter objects with their defaults.
movie version=8 rect=0,2000,0,2000 rate=12
background #FFFFFF

script
  ; a picture larger than the limit is refused
  push 2 2881 2 "vexil"
  VarRead
  push "display"
  MemberRead
  push "BitmapData"
  MethodConstruct
  push "width"
  MemberRead
  TraceValue
  ; a transparent picture filled with red at alpha 0x40
  push "bd" 1090453504 true 30 40 4 "vexil"
  VarRead
  push "display"
  MemberRead
  push "BitmapData"
  MethodConstruct
  VarWrite
  push "bd"
  VarRead
  push "width"
  MemberRead
  TraceValue
  push "bd"
  VarRead
  push "transparent"
  MemberRead
  TraceValue
  push 1 1 2 "bd"
  VarRead
  push "getPixel32"
  MethodCall
  TraceValue
  push 1 1 2 "bd"
  VarRead
  push "getPixel"
  MethodCall
  TraceValue
  ; a black wall at column 10, then a flood fill left of it
  push "wall" 30 1 0 10 4 "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Rectangle"
  MethodConstruct
  VarWrite
  push -16777216
  push "wall"
  VarRead
  push 2 "bd"
  VarRead
  push "fillRect"
  MethodCall
  TraceValue
  push -16711936 0 0 3 "bd"
  VarRead
  push "floodFill"
  MethodCall
  TraceValue
  push 5 5 2 "bd"
  VarRead
  push "getPixel32"
  MethodCall
  TraceValue
  push 5 20 2 "bd"
  VarRead
  push "getPixel32"
  MethodCall
  TraceValue
  push -16711936 0 0 3 "bd"
  VarRead
  push "floodFill"
  MethodCall
  TraceValue
  ; filters made with their defaults and with arguments
  push "shadow"  0 "vexil"
  VarRead
  push "filters"
  MemberRead
  push "DropShadowFilter"
  MethodConstruct
  VarWrite
  push "shadow"
  VarRead
  push "distance"
  MemberRead
  TraceValue
  push "shadow"
  VarRead
  push "angle"
  MemberRead
  TraceValue
  push "shadow"
  VarRead
  push "strength"
  MemberRead
  TraceValue
  push "shadow"
  VarRead
  push "hideObject"
  MemberRead
  TraceValue
  push "blur" 3 8 8 3 "vexil"
  VarRead
  push "filters"
  MemberRead
  push "BlurFilter"
  MethodConstruct
  VarWrite
  push "blur"
  VarRead
  push "quality"
  MemberRead
  TraceValue
  push "origin" 0 0 2 "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Point"
  MethodConstruct
  VarWrite
  push "blur"
  VarRead
  push "origin"
  VarRead
  push "bd"
  VarRead
  push "rectangle"
  MemberRead
  push "bd"
  VarRead
  push 4 "bd"
  VarRead
  push "applyFilter"
  MethodCall
  TraceValue
  push 15 10 2 "bd"
  VarRead
  push "getPixel32"
  MethodCall
  TraceValue
  push "blur"
  VarRead
  push "bd"
  VarRead
  push "rectangle"
  MemberRead
  push 2 "bd"
  VarRead
  push "generateFilterRect"
  MethodCall
  push "width"
  MemberRead
  TraceValue
  ; a cloud of Perlin noise, then pure red through a colour matrix
  push "cloud" 0 false 64 64 4 "vexil"
  VarRead
  push "display"
  MemberRead
  push "BitmapData"
  MethodConstruct
  VarWrite
  push false 7 true true 7 4 32 32 8 "cloud"
  VarRead
  push "perlinNoise"
  MethodCall
  TraceValue
  push 10 10 2 "cloud"
  VarRead
  push "getPixel32"
  MethodCall
  TraceValue
  push 10 10 2 "cloud"
  VarRead
  push "getPixel32"
  MethodCall
  TraceValue
  ; after dispose every call answers -1
  push 0 "bd"
  VarRead
  push "dispose"
  MethodCall
  Discard
  push "bd"
  VarRead
  push "width"
  MemberRead
  TraceValue
  push 1 1 2 "bd"
  VarRead
  push "getPixel32"
  MethodCall
  TraceValue
end
