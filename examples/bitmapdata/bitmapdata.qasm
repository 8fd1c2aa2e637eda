; Script pictures as authors shoot them: a floor tiled with stitched Perlin noise that
; repeats without seams; snapshots, taken with BitmapData.draw into one picture shown
; below, of a panel that shows the middle of its content through scrollRect (as it is, and
; half size and tinted) and of an avatar masked by a ring (twice as large, still masked);
; the panel snapshot's green turned blue with threshold and part of it inverted through a
; clip rectangle with the invert blend mode; a yellow stamp merged through a cloudy alpha
; picture; and alpha hit tests against the picture.
movie version=8 rect=0,5000,0,3400 rate=12
background #FFFFFF

script
  push "BitmapData"
  push "vexil"
  VarRead
  push "display"
  MemberRead
  push "BitmapData"
  MemberRead
  VarWrite
  push "Rectangle"
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Rectangle"
  MemberRead
  VarWrite
  push "Point"
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Point"
  MemberRead
  VarWrite
  push "Matrix"
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Matrix"
  MemberRead
  VarWrite
  push "ColorTransform"
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "ColorTransform"
  MemberRead
  VarWrite
  push "box"
  FuncDefine "" "clip" "colour" "left" "top" "right" "bottom"
  push "colour"
  VarRead
  push 1
  push "clip"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push "top"
  VarRead
  push "left"
  VarRead
  push 2
  push "clip"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push "top"
  VarRead
  push "right"
  VarRead
  push 2
  push "clip"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "bottom"
  VarRead
  push "right"
  VarRead
  push 2
  push "clip"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "bottom"
  VarRead
  push "left"
  VarRead
  push 2
  push "clip"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 0
  push "clip"
  VarRead
  push "endFill"
  MethodCall
  Discard
  end
  VarWrite
  push "tile"
  push 0
  push false
  push 40
  push 40
  push 4
  push "BitmapData"
  FuncConstruct
  VarWrite
  push false
  push 6
  push true
  push true
  push 8
  push 3
  push 20
  push 20
  push 8
  push "tile"
  VarRead
  push "perlinNoise"
  MethodCall
  Discard
  push "floor"
  push 1
  push "floor"
  push 2
  push "this"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "tile"
  VarRead
  push 1
  push "floor"
  VarRead
  push "beginBitmapFill"
  MethodCall
  Discard
  push 0
  push 0
  push 2
  push "floor"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push 0
  push 120
  push 2
  push "floor"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 80
  push 120
  push 2
  push "floor"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 80
  push 0
  push 2
  push "floor"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 0
  push "floor"
  VarRead
  push "endFill"
  MethodCall
  Discard
  push "panel"
  push 2
  push "panel"
  push 2
  push "this"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "panel"
  VarRead
  push "_x"
  push 130
  MemberWrite
  push "panel"
  VarRead
  push "_y"
  push 0
  MemberWrite
  push 60
  push 30
  push 0
  push 0
  push 16711680
  push "panel"
  VarRead
  push 6
  push "box"
  FuncCall
  Discard
  push 60
  push 60
  push 0
  push 30
  push 65280
  push "panel"
  VarRead
  push 6
  push "box"
  FuncCall
  Discard
  push 60
  push 90
  push 0
  push 60
  push 255
  push "panel"
  VarRead
  push 6
  push "box"
  FuncCall
  Discard
  push "panel"
  VarRead
  push "scrollRect"
  push 60
  push 50
  push 0
  push 20
  push 4
  push "Rectangle"
  FuncConstruct
  MemberWrite
  push "avatar"
  push 3
  push "avatar"
  push 2
  push "this"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "avatar"
  VarRead
  push "_x"
  push 190
  MemberWrite
  push "avatar"
  VarRead
  push "_y"
  push 0
  MemberWrite
  push 40
  push 40
  push 0
  push 0
  push 16750848
  push "avatar"
  VarRead
  push 6
  push "box"
  FuncCall
  Discard
  push 20
  push 30
  push 10
  push 10
  push 3355443
  push "avatar"
  VarRead
  push 6
  push "box"
  FuncCall
  Discard
  push "ring"
  push 4
  push "ring"
  push 2
  push "this"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "ring"
  VarRead
  push "_x"
  push 200
  MemberWrite
  push "ring"
  VarRead
  push "_y"
  push 10
  MemberWrite
  push 20
  push 20
  push 0
  push 0
  push 0
  push "ring"
  VarRead
  push 6
  push "box"
  FuncCall
  Discard
  push "ring"
  VarRead
  push 1
  push "avatar"
  VarRead
  push "setMask"
  MethodCall
  Discard
  push "shots"
  push 0
  push true
  push 70
  push 240
  push 4
  push "BitmapData"
  FuncConstruct
  VarWrite
  push 5
  push 0
  push 1
  push 0
  push 0
  push 1
  push 6
  push "Matrix"
  FuncConstruct
  push "panel"
  VarRead
  push 2
  push "shots"
  VarRead
  push "draw"
  MethodCall
  TraceValue
  push 0
  push 128
  push 128
  push 128
  push 1
  push 0.5
  push 0.5
  push 0.5
  push 8
  push "ColorTransform"
  FuncConstruct
  push 5
  push 60
  push 0.5
  push 0
  push 0
  push 0.5
  push 6
  push "Matrix"
  FuncConstruct
  push "panel"
  VarRead
  push 3
  push "shots"
  VarRead
  push "draw"
  MethodCall
  TraceValue
  push 0
  push 100
  push 2
  push 0
  push 0
  push 2
  push 6
  push "Matrix"
  FuncConstruct
  push "avatar"
  VarRead
  push 2
  push "shots"
  VarRead
  push "draw"
  MethodCall
  TraceValue
  push false
  push 4294967295
  push 4278190335
  push 4278255360
  push "=="
  push 0
  push 0
  push 2
  push "Point"
  FuncConstruct
  push 70
  push 60
  push 0
  push 0
  push 4
  push "Rectangle"
  FuncConstruct
  push "shots"
  VarRead
  push 8
  push "shots"
  VarRead
  push "threshold"
  MethodCall
  TraceValue
  push 30
  push 25
  push 5
  push 0
  push 4
  push "Rectangle"
  FuncConstruct
  push "invert"
  push null
  push 5
  push 0
  push 1
  push 0
  push 0
  push 1
  push 6
  push "Matrix"
  FuncConstruct
  push "panel"
  VarRead
  push 5
  push "shots"
  VarRead
  push "draw"
  MethodCall
  TraceValue
  push false
  push 0
  push 4278190080
  push 3
  push "shots"
  VarRead
  push "getColorBoundsRect"
  MethodCall
  TraceValue
  push "view"
  push 5
  push "view"
  push 2
  push "this"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "view"
  VarRead
  push "_y"
  push 85
  MemberWrite
  push 1
  push "shots"
  VarRead
  push 2
  push "view"
  VarRead
  push "attachBitmap"
  MethodCall
  Discard
  push "stamp"
  push 16776960
  push false
  push 30
  push 30
  push 4
  push "BitmapData"
  FuncConstruct
  VarWrite
  push "fade"
  push 0
  push true
  push 30
  push 30
  push 4
  push "BitmapData"
  FuncConstruct
  VarWrite
  push false
  push 8
  push true
  push false
  push 3
  push 1
  push 10
  push 10
  push 8
  push "fade"
  VarRead
  push "perlinNoise"
  MethodCall
  Discard
  push true
  push 0
  push 0
  push 2
  push "Point"
  FuncConstruct
  push "fade"
  VarRead
  push 35
  push 205
  push 2
  push "Point"
  FuncConstruct
  push "stamp"
  VarRead
  push "rectangle"
  MemberRead
  push "stamp"
  VarRead
  push 6
  push "shots"
  VarRead
  push "copyPixels"
  MethodCall
  TraceValue
  push 100
  push 10
  push 2
  push "Point"
  FuncConstruct
  push 128
  push 85
  push 0
  push 2
  push "Point"
  FuncConstruct
  push 3
  push "shots"
  VarRead
  push "hitTest"
  MethodCall
  TraceValue
  push 150
  push 235
  push 2
  push "Point"
  FuncConstruct
  push 128
  push 85
  push 0
  push 2
  push "Point"
  FuncConstruct
  push 3
  push "shots"
  VarRead
  push "hitTest"
  MethodCall
  TraceValue
  ClipStop
end
frame
