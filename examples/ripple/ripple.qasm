; Water over a poster: a striped poster drawn with the drawing API seen through a
; DisplacementMapFilter whose map is a BitmapData of fractal Perlin noise. Each frame the
; two octaves drift their own ways, the map is drawn again and the filter is given to the
; poster anew, so the stripes and the red square waver. Every fourth frame traces the map
; under the middle of the poster.
;
;   var map = new vexil.display.BitmapData(160, 120, false, 0x808080);
;   var ripple = new vexil.filters.DisplacementMapFilter(map, new vexil.geom.Point(0, 0),
;       1, 2, 24, 24, "clamp");          // red moves across, green up and down
;   this.onEnterFrame = function() {
;     ticks++; drift[0].x += 6; drift[1].y -= 4;
;     map.perlinNoise(48, 32, 2, 7, false, true, 3, false, drift);
;     poster.filters = [ripple];
;     if (ticks % 4 == 0) trace("frame " + ticks + ": " + map.getPixel(80, 60) + " under the middle");
;   };
movie version=8 rect=0,6400,0,4800 rate=12
background #10283C
script
  push "poster"
  push int:1
  push "poster"
  push 2
  push "this"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "poster"
  VarRead
  push "_x"
  push int:80
  MemberWrite
  push "poster"
  VarRead
  push "_y"
  push int:60
  MemberWrite
  push "i"
  push int:0
  VarWrite
  L3:
  push "i"
  VarRead
  push int:8
  ValueLess
  BoolNot
  BranchIf L4
  push int:100
  push "i"
  VarRead
  push int:2
  NumModulo
  push int:0
  ValueEqual
  BoolNot
  BranchIf L1
  push int:15777856
  Branch L2
  L1:
  push int:2121920
  L2:
  push 2
  push "poster"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push int:0
  push "i"
  VarRead
  push int:20
  NumMultiply
  push 2
  push "poster"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push int:0
  push "i"
  VarRead
  push int:20
  NumMultiply
  push int:20
  ValueAdd
  push 2
  push "poster"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push int:120
  push "i"
  VarRead
  push int:20
  NumMultiply
  push int:20
  ValueAdd
  push 2
  push "poster"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push int:120
  push "i"
  VarRead
  push int:20
  NumMultiply
  push 2
  push "poster"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 0
  push "poster"
  VarRead
  push "endFill"
  MethodCall
  Discard
  push "i"
  push "i"
  VarRead
  Inc
  VarWrite
  Branch L3
  L4:
  push int:100
  push int:14696496
  push 2
  push "poster"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push int:40
  push int:60
  push 2
  push "poster"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push int:40
  push int:100
  push 2
  push "poster"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push int:80
  push int:100
  push 2
  push "poster"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push int:80
  push int:60
  push 2
  push "poster"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 0
  push "poster"
  VarRead
  push "endFill"
  MethodCall
  Discard
  push "map"
  push int:8421504
  push false
  push int:120
  push int:160
  push 4
  push "vexil"
  VarRead
  push "display"
  MemberRead
  push "BitmapData"
  MethodConstruct
  VarWrite
  push "ripple"
  push "clamp"
  push int:24
  push int:24
  push int:2
  push int:1
  push int:0
  push int:0
  push 2
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Point"
  MethodConstruct
  push "map"
  VarRead
  push 7
  push "vexil"
  VarRead
  push "filters"
  MemberRead
  push "DisplacementMapFilter"
  MethodConstruct
  VarWrite
  push "drift"
  push int:0
  push int:0
  push 2
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Point"
  MethodConstruct
  push int:0
  push int:0
  push 2
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Point"
  MethodConstruct
  push 2
  ArrayBuild
  VarWrite
  push "ticks"
  push int:0
  VarWrite
  push "this"
  VarRead
  push "onEnterFrame"
  FuncDefine ""
  push "ticks"
  push "ticks"
  VarRead
  Inc
  VarWrite
  push "drift"
  VarRead
  push int:0
  MemberRead
  push "x"
  push "drift"
  VarRead
  push int:0
  MemberRead
  push "x"
  MemberRead
  push int:6
  ValueAdd
  MemberWrite
  push "drift"
  VarRead
  push int:1
  MemberRead
  push "y"
  push "drift"
  VarRead
  push int:1
  MemberRead
  push "y"
  MemberRead
  push int:4
  NumSubtract
  MemberWrite
  push "drift"
  VarRead
  push false
  push int:3
  push true
  push false
  push int:7
  push int:2
  push int:32
  push int:48
  push 9
  push "map"
  VarRead
  push "perlinNoise"
  MethodCall
  Discard
  push "poster"
  VarRead
  push "filters"
  push "ripple"
  VarRead
  push 1
  ArrayBuild
  MemberWrite
  push "ticks"
  VarRead
  push int:4
  NumModulo
  push int:0
  ValueEqual
  BoolNot
  BranchIf L5
  push "frame "
  push "ticks"
  VarRead
  ValueAdd
  push ": "
  ValueAdd
  push int:60
  push int:80
  push 2
  push "map"
  VarRead
  push "getPixel"
  MethodCall
  ValueAdd
  push " under the middle"
  ValueAdd
  TraceValue
  Branch L6
  L5:
  L6:
  end
  MemberWrite
  push 0
  push "stop"
  FuncCall
  Discard
end
frame
frame
