; A paint program's canvas: a BitmapData shown on the stage with attachBitmap, and a
; round brush (a clip drawn with the drawing API) stamped into it with draw along a
; stroke. A second clip fills a rectangle with the canvas through beginBitmapFill, and a
; library bitmap exported as "tile" becomes a picture with loadBitmap. The script traces
; what draw answers and the pixels it reads back.
movie version=8 rect=0,8000,0,6000 rate=12
background #D8D8D8
lossless 5 format=5 width=2 height=2 pixels=FFFF0000,FF00FF00,FF0000FF,FFFFFF00
export 5 tile
script
  ; the canvas, white, shown at (20, 20)
  push "canvas" 4294967295 false 120 160 4 "vexil"
  VarRead
  push "display"
  MemberRead
  push "BitmapData"
  MethodConstruct
  VarWrite
  push "holder" 1 "holder" 2 "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "holder"
  VarRead
  push "_x"
  push 20
  MemberWrite
  push "holder"
  VarRead
  push "_y"
  push 20
  MemberWrite
  push 1 "canvas"
  VarRead
  push 2 "holder"
  VarRead
  push "attachBitmap"
  MethodCall
  Discard
  ; the brush: a red square of 12 pixels, off stage
  push "brush" 2 "brush" 2 "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "brush"
  VarRead
  push "_visible"
  push false
  MemberWrite
  push 100 16711680 2 "brush"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 0 0 2 "brush"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push 0 12 2 "brush"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 12 12 2 "brush"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 12 0 2 "brush"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 0 "brush"
  VarRead
  push "endFill"
  MethodCall
  Discard
  ; a stroke: the brush stamped at eight points along a diagonal
  push "i"
  push 0
  VarWrite
stroke:
  push "i"
  VarRead
  push 8
  ValueLess
  BoolNot
  BranchIf done
  push "m"
  push "i"
  VarRead
  push 12
  NumMultiply
  push 10
  ValueAdd
  push "i"
  VarRead
  push 16
  NumMultiply
  push 10
  ValueAdd
  push 1 0 0 1 6 "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Matrix"
  MethodConstruct
  VarWrite
  push "m"
  VarRead
  push "brush"
  VarRead
  push 2 "canvas"
  VarRead
  push "draw"
  MethodCall
  push "r"
  SwapTop
  VarWrite
  push "i"
  push "i"
  VarRead
  push 1
  ValueAdd
  VarWrite
  Branch stroke
done:
  push "r"
  VarRead
  TraceValue
  ; inside the first stamp, and a corner it never reached
  push 15 15 2 "canvas"
  VarRead
  push "getPixel"
  MethodCall
  TraceValue
  push 110 150 2 "canvas"
  VarRead
  push "getPixel"
  MethodCall
  TraceValue
  ; a number is no source; a null matrix draws nothing
  push 5 1 "canvas"
  VarRead
  push "draw"
  MethodCall
  TraceValue
  push null
  push "brush"
  VarRead
  push 2 "canvas"
  VarRead
  push "draw"
  MethodCall
  TraceValue
  ; the canvas again, half size, as the fill of a drawn rectangle
  push "copy" 3 "copy" 2 "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "m2" 220 200 0.5 0 0 0.5 6 "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Matrix"
  MethodConstruct
  VarWrite
  push false true "m2"
  VarRead
  push "canvas"
  VarRead
  push 4 "copy"
  VarRead
  push "beginBitmapFill"
  MethodCall
  Discard
  push 200 220 2 "copy"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push 200 300 2 "copy"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 260 300 2 "copy"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 260 220 2 "copy"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 0 "copy"
  VarRead
  push "endFill"
  MethodCall
  Discard
  ; the library tile, four pixels, shown eight times larger
  push "tile" "tile" 1 "vexil"
  VarRead
  push "display"
  MemberRead
  push "BitmapData"
  MemberRead
  push "loadBitmap"
  MethodCall
  VarWrite
  push "tile"
  VarRead
  push "width"
  MemberRead
  TraceValue
  push 0 1 2 "tile"
  VarRead
  push "getPixel"
  MethodCall
  TraceValue
  push "t" 4 "t" 2 "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push 1 "tile"
  VarRead
  push 2 "t"
  VarRead
  push "attachBitmap"
  MethodCall
  Discard
  push "t"
  VarRead
  push "_x"
  push 220
  MemberWrite
  push "t"
  VarRead
  push "_y"
  push 20
  MemberWrite
  push "t"
  VarRead
  push "_xscale"
  push 800
  MemberWrite
  push "t"
  VarRead
  push "_yscale"
  push 800
  MemberWrite
  ClipStop
end
frame
