; Clips that colour themselves: three rounded tiles with a white-to-grey gradient fill
; (lines and curves), one tinted solid red with Color.setRGB, one warmed with
; Color.setTransform, and one turned through a Transform's matrix. A radial-gradient bar
; below fades from blue to orange: an interval tweens a ColorTransform given to the bar's
; Transform and stops itself after eight steps. The values read back are traced.
movie version=8 rect=0,8000,0,6000 rate=12
background #DDE3EA
script
  FuncDefine "tile" "name" "depth" "x"
    push "c"
    push "depth"
    VarRead
    push "name"
    VarRead
    push 2
    push "_root"
    VarRead
    push "createEmptyMovieClip"
    MethodCall
    LocalWrite
    push 100
    push 3158064
    push 3
    push 3
    push "c"
    VarRead
    push "lineStyle"
    MethodCall
    Discard
    push "matrixType"
    push "box"
    push "x"
    push -50
    push "y"
    push -60
    push "w"
    push 100
    push "h"
    push 120
    push "r"
    push 0
    push 6
    ObjectBuild
    push 255
    push 0
    push 2
    ArrayBuild
    push 100
    push 100
    push 2
    ArrayBuild
    push 8421504
    push 16777215
    push 2
    ArrayBuild
    push "linear"
    push 5
    push "c"
    VarRead
    push "beginGradientFill"
    MethodCall
    Discard
    push -60
    push -30
    push 2
    push "c"
    VarRead
    push "moveTo"
    MethodCall
    Discard
    push -60
    push 30
    push 2
    push "c"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push -40
    push 50
    push -60
    push 50
    push 4
    push "c"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push 40
    push 50
    push 2
    push "c"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push 60
    push 30
    push 60
    push 50
    push 4
    push "c"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push 60
    push -30
    push 2
    push "c"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push 40
    push -50
    push 60
    push -50
    push 4
    push "c"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push -40
    push -50
    push 2
    push "c"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push -60
    push -30
    push -60
    push -50
    push 4
    push "c"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push 0
    push "c"
    VarRead
    push "endFill"
    MethodCall
    Discard
    push "c"
    VarRead
    push "_x"
    push "x"
    VarRead
    MemberWrite
    push "c"
    VarRead
    push "_y"
    push 110
    MemberWrite
    push "c"
    VarRead
    FuncReturn
  end
  push "plain"
  push 70
  push 1
  push "plain"
  push 3
  push "tile"
  FuncCall
  VarWrite
  push "red"
  push 190
  push 2
  push "red"
  push 3
  push "tile"
  FuncCall
  VarWrite
  push "warm"
  push 310
  push 3
  push "warm"
  push 3
  push "tile"
  FuncCall
  VarWrite
  push "redColor"
  push "red"
  VarRead
  push 1
  push "Color"
  FuncConstruct
  VarWrite
  push 13382434
  push 1
  push "redColor"
  VarRead
  push "setRGB"
  MethodCall
  Discard
  push "rgb "
  push 16
  push 1
  push 0
  push "redColor"
  VarRead
  push "getRGB"
  MethodCall
  push "toString"
  MethodCall
  ValueAdd
  TraceValue
  push "t"
  push 0
  push "redColor"
  VarRead
  push "getTransform"
  MethodCall
  VarWrite
  push "ra aa "
  push "t"
  VarRead
  push "ra"
  MemberRead
  push " "
  ValueAdd
  push "t"
  VarRead
  push "aa"
  MemberRead
  ValueAdd
  ValueAdd
  TraceValue
  push "warmColor"
  push "warm"
  push 1
  push "Color"
  FuncConstruct
  VarWrite
  push "ra"
  push 100
  push "rb"
  push 60
  push "ga"
  push 70
  push "ba"
  push 40
  push 4
  ObjectBuild
  push 1
  push "warmColor"
  VarRead
  push "setTransform"
  MethodCall
  Discard
  push "t"
  push 0
  push "warmColor"
  VarRead
  push "getTransform"
  MethodCall
  VarWrite
  push "warm "
  push "t"
  VarRead
  push "rb"
  MemberRead
  push " "
  ValueAdd
  push "t"
  VarRead
  push "ga"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "t"
  VarRead
  push "ba"
  MemberRead
  ValueAdd
  ValueAdd
  TraceValue
  push "bar"
  push 4
  push "bar"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "matrixType"
  push "box"
  push "x"
  push 20
  push "y"
  push 210
  push "w"
  push 360
  push "h"
  push 60
  push "r"
  push 0
  push 6
  ObjectBuild
  push 255
  push 0
  push 2
  ArrayBuild
  push 100
  push 100
  push 2
  ArrayBuild
  push 2908120
  push 16777215
  push 2
  ArrayBuild
  push "radial"
  push 5
  push "bar"
  VarRead
  push "beginGradientFill"
  MethodCall
  Discard
  push 210
  push 20
  push 2
  push "bar"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push 210
  push 380
  push 2
  push "bar"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 270
  push 380
  push 2
  push "bar"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 270
  push 20
  push 2
  push "bar"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 0
  push "bar"
  VarRead
  push "endFill"
  MethodCall
  Discard
  push "geom"
  push "_global"
  VarRead
  push "vexil"
  MemberRead
  push "geom"
  MemberRead
  VarWrite
  push "barTransform"
  push "bar"
  VarRead
  push 1
  push "geom"
  VarRead
  push "Transform"
  MethodConstruct
  VarWrite
  push "step"
  push 0
  VarWrite
  FuncDefine "fade" 
    push "step"
    push "step"
    VarRead
    push 1
    ValueAdd
    VarWrite
    push "ct"
    push 0
    push 0
    push 0
    push 0
    push 1
    push 1
    push 1
    push 1
    push 8
    push "geom"
    VarRead
    push "ColorTransform"
    MethodConstruct
    LocalWrite
    push "ct"
    VarRead
    push "redOffset"
    push "step"
    VarRead
    push 20
    NumMultiply
    MemberWrite
    push "ct"
    VarRead
    push "blueMultiplier"
    push 1
    push "step"
    VarRead
    push double:0.1
    NumMultiply
    NumSubtract
    MemberWrite
    push "barTransform"
    VarRead
    push "colorTransform"
    push "ct"
    VarRead
    MemberWrite
    push "step"
    VarRead
    push 8
    NumEqual
    BoolNot
    BranchIf else1
    push "fading"
    VarRead
    push 1
    push "clearInterval"
    FuncCall
    Discard
    push "faded "
    push "barTransform"
    VarRead
    push "colorTransform"
    MemberRead
    push "rgb"
    MemberRead
    ValueAdd
    TraceValue
    push "blue "
    push "barTransform"
    VarRead
    push "colorTransform"
    MemberRead
    push "blueMultiplier"
    MemberRead
    ValueAdd
    TraceValue
  else1:
  end
  push "fading"
  push 100
  push "fade"
  VarRead
  push 2
  push "setInterval"
  FuncCall
  VarWrite
  push "plainTransform"
  push "plain"
  VarRead
  push 1
  push "geom"
  VarRead
  push "Transform"
  MethodConstruct
  VarWrite
  push "plainTransform"
  VarRead
  push "matrix"
  push 110
  push 70
  push double:0.8
  push double:-0.2
  push double:0.2
  push double:0.8
  push 6
  push "geom"
  VarRead
  push "Matrix"
  MethodConstruct
  MemberWrite
  push "matrix "
  push "plainTransform"
  VarRead
  push "matrix"
  MemberRead
  ValueAdd
  TraceValue
  push "bounds "
  push "plainTransform"
  VarRead
  push "pixelBounds"
  MemberRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
