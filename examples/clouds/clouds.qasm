; Clouds drifting over a sky: a BitmapData filled with fractal Perlin noise each frame,
; shown through attachBitmap at twice its size. The first two of four octaves move by
; their own offsets (the lower one faster), so the clouds drift and change shape as they
; go; a colour transform turns the grey noise into blue sky and white cloud. Every fifth
; frame traces the colour under the middle of the stage.
movie version=8 rect=0,6400,0,4000 rate=12
background #3A78C8
script
  ; var sky = new vexil.display.BitmapData(160, 100, false, 0x3A78C8);
  push "sky" 3831880 false 100 160 4 "vexil"
  VarRead
  push "display"
  MemberRead
  push "BitmapData"
  MethodConstruct
  VarWrite
  ; var holder = this.createEmptyMovieClip("holder", 1); holder.attachBitmap(sky, 1, "auto", true);
  push "holder" 1 "holder" 2 "this"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push true "auto" 1 "sky"
  VarRead
  push 4 "holder"
  VarRead
  push "attachBitmap"
  MethodCall
  Discard
  push "holder"
  VarRead
  push "_xscale" 200
  MemberWrite
  push "holder"
  VarRead
  push "_yscale" 200
  MemberWrite
  ; var offsets = [new vexil.geom.Point(0, 0), new vexil.geom.Point(0, 0)];
  push "offsets" 0 0 2 "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Point"
  MethodConstruct
  push 0 0 2 "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Point"
  MethodConstruct
  push 2
  ArrayBuild
  VarWrite
  ; var tint = new vexil.geom.ColorTransform(2.4, 1.8, 0.8, 1, -180, -70, 110, 0);
  push "tint" 0 110 -70 -180 1 0.8 1.8 2.4 8 "vexil"
  VarRead
  push "geom"
  MemberRead
  push "ColorTransform"
  MethodConstruct
  VarWrite
  push "ticks" 0
  VarWrite
  FuncDefine "drift"
    ; offsets[0].x += 3; offsets[1].x += 1; offsets[1].y += 1;
    push "offsets"
    VarRead
    push 0
    MemberRead
    push "x" "offsets"
    VarRead
    push 0
    MemberRead
    push "x"
    MemberRead
    push 3
    ValueAdd
    MemberWrite
    push "offsets"
    VarRead
    push 1
    MemberRead
    push "x" "offsets"
    VarRead
    push 1
    MemberRead
    push "x"
    MemberRead
    push 1
    ValueAdd
    MemberWrite
    push "offsets"
    VarRead
    push 1
    MemberRead
    push "y" "offsets"
    VarRead
    push 1
    MemberRead
    push "y"
    MemberRead
    push 1
    ValueAdd
    MemberWrite
    ; sky.perlinNoise(80, 40, 4, 7, false, true, 7, true, offsets);
    push "offsets"
    VarRead
    push true 7 true false 7 4 40 80 9 "sky"
    VarRead
    push "perlinNoise"
    MethodCall
    Discard
    ; sky.colorTransform(sky.rectangle, tint);
    push "tint"
    VarRead
    push "sky"
    VarRead
    push "rectangle"
    MemberRead
    push 2 "sky"
    VarRead
    push "colorTransform"
    MethodCall
    Discard
    ; if (++ticks % 5 == 1) trace("frame " + ticks + ": " + sky.getPixel(80, 50).toString(16));
    push "ticks" "ticks"
    VarRead
    push 1
    ValueAdd
    VarWrite
    push "ticks"
    VarRead
    push 5
    NumModulo
    push 1
    ValueEqual
    BoolNot
    BranchIf quiet
    push "frame " "ticks"
    VarRead
    ValueAdd
    push ": "
    ValueAdd
    push 16 1 50 80 2 "sky"
    VarRead
    push "getPixel"
    MethodCall
    push "toString"
    MethodCall
    ValueAdd
    TraceValue
  quiet:
  end
  ; holder.onEnterFrame = drift; drift();
  push "holder"
  VarRead
  push "onEnterFrame" "drift"
  VarRead
  MemberWrite
  push 0 "drift"
  FuncCall
  Discard
  ClipStop
end
frame
