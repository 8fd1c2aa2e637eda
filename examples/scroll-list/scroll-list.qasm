; A scrolling list: twelve rows drawn with the drawing API in a clip that shows 120
; pixels of them through scrollRect. Clicking the panel picks the row under the pointer
; from the list's own _ymouse and outlines it, and localToGlobal tells where that row's
; top lies on the stage; a thumb dragged along its track (startDrag with a constraint)
; scrolls the list as it moves and when it is let go.
movie version=8 rect=0,8000,0,6000 rate=12
background #E8ECF2
script
  FuncDefine "box" "c" "x" "y" "w" "h" "fill"
  push int:100
  push "fill"
  VarRead
  push 2
  push "c"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push "y"
  VarRead
  push "x"
  VarRead
  push 2
  push "c"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push "y"
  VarRead
  push "x"
  VarRead
  push "w"
  VarRead
  ValueAdd
  push 2
  push "c"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "y"
  VarRead
  push "h"
  VarRead
  ValueAdd
  push "x"
  VarRead
  push "w"
  VarRead
  ValueAdd
  push 2
  push "c"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "y"
  VarRead
  push "h"
  VarRead
  ValueAdd
  push "x"
  VarRead
  push 2
  push "c"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "y"
  VarRead
  push "x"
  VarRead
  push 2
  push "c"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push 0
  push "c"
  VarRead
  push "endFill"
  MethodCall
  Discard
  end
  push "names"
  push "Lagoon"
  push "Kelp"
  push "Juniper"
  push "Island"
  push "Harbor"
  push "Glacier"
  push "Fjord"
  push "Ember"
  push "Dune"
  push "Cinder"
  push "Basalt"
  push "Aurora"
  push 12
  ArrayBuild
  VarWrite
  push "rowHeight"
  push int:30
  VarWrite
  push "viewHeight"
  push int:120
  VarWrite
  push "frame"
  push int:1
  push "frame"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push int:100
  push int:3359829
  push int:2
  push 3
  push "frame"
  VarRead
  push "lineStyle"
  MethodCall
  Discard
  push int:16777215
  push int:124
  push int:204
  push int:38
  push int:38
  push "frame"
  VarRead
  push 6
  push "box"
  FuncCall
  Discard
  push "panel"
  push int:2
  push "panel"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "panel"
  VarRead
  push "_x"
  push int:40
  MemberWrite
  push "panel"
  VarRead
  push "_y"
  push int:40
  MemberWrite
  push "list"
  push int:1
  push "list"
  push 2
  push "panel"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "i"
  push int:0
  VarWrite
  L3:
  push "i"
  VarRead
  push "names"
  VarRead
  push "length"
  MemberRead
  ValueLess
  BoolNot
  BranchIf L4
  push "row"
  push "i"
  VarRead
  push "row"
  push "i"
  VarRead
  ValueAdd
  push 2
  push "list"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "i"
  VarRead
  push int:2
  NumModulo
  BoolNot
  BranchIf L1
  push int:13162216
  Branch L2
  L1:
  push int:14542576
  L2:
  push "rowHeight"
  VarRead
  push int:2
  NumSubtract
  push int:200
  push int:0
  push int:0
  push "row"
  VarRead
  push 6
  push "box"
  FuncCall
  Discard
  push "row"
  VarRead
  push "_y"
  push "i"
  VarRead
  push "rowHeight"
  VarRead
  NumMultiply
  MemberWrite
  push int:20
  push int:180
  push int:5
  push int:8
  push int:1
  push "label"
  push 6
  push "row"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  push "row"
  VarRead
  push "label"
  MemberRead
  push "text"
  push "names"
  VarRead
  push "i"
  VarRead
  MemberRead
  MemberWrite
  push "i"
  push "i"
  VarRead
  Inc
  VarWrite
  Branch L3
  L4:
  push "marker"
  push int:100
  push "marker"
  push 2
  push "list"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push int:100
  push int:13382400
  push int:3
  push 3
  push "marker"
  VarRead
  push "lineStyle"
  MethodCall
  Discard
  push int:0
  push int:0
  push 2
  push "marker"
  VarRead
  push "moveTo"
  MethodCall
  Discard
  push int:0
  push int:200
  push 2
  push "marker"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "rowHeight"
  VarRead
  push int:2
  NumSubtract
  push int:200
  push 2
  push "marker"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "rowHeight"
  VarRead
  push int:2
  NumSubtract
  push int:0
  push 2
  push "marker"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push int:0
  push int:0
  push 2
  push "marker"
  VarRead
  push "lineTo"
  MethodCall
  Discard
  push "marker"
  VarRead
  push "_visible"
  push false
  MemberWrite
  push "maxScroll"
  push "names"
  VarRead
  push "length"
  MemberRead
  push "rowHeight"
  VarRead
  NumMultiply
  push "viewHeight"
  VarRead
  NumSubtract
  VarWrite
  FuncDefine "scrollTo" "y"
  push "panel"
  VarRead
  push "scrollRect"
  push "viewHeight"
  VarRead
  push int:200
  push "y"
  VarRead
  push int:0
  push 4
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Rectangle"
  MethodConstruct
  MemberWrite
  end
  push int:75
  push 1
  push "scrollTo"
  FuncCall
  Discard
  push "panel"
  VarRead
  push "onRelease"
  FuncDefine ""
  push "n"
  push "list"
  VarRead
  push "_ymouse"
  MemberRead
  push "rowHeight"
  VarRead
  NumDivide
  push 1
  push "Math"
  VarRead
  push "floor"
  MethodCall
  LocalWrite
  push "marker"
  VarRead
  push "_y"
  push "n"
  VarRead
  push "rowHeight"
  VarRead
  NumMultiply
  MemberWrite
  push "marker"
  VarRead
  push "_visible"
  push true
  MemberWrite
  push "corner"
  push "x"
  push int:0
  push "y"
  push int:0
  push 2
  ObjectBuild
  LocalWrite
  push "corner"
  VarRead
  push 1
  push "list"
  VarRead
  push "row"
  push "n"
  VarRead
  ValueAdd
  MemberRead
  push "localToGlobal"
  MethodCall
  Discard
  push "picked "
  push "names"
  VarRead
  push "n"
  VarRead
  MemberRead
  ValueAdd
  push " (row "
  ValueAdd
  push "n"
  VarRead
  ValueAdd
  push ") at list y "
  ValueAdd
  push "list"
  VarRead
  push "_ymouse"
  MemberRead
  ValueAdd
  push ", its top on the stage at "
  ValueAdd
  push "corner"
  VarRead
  push "y"
  MemberRead
  ValueAdd
  TraceValue
  end
  MemberWrite
  push "track"
  push int:3
  push "track"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push int:11582668
  push "viewHeight"
  VarRead
  push int:12
  push int:40
  push int:250
  push "track"
  VarRead
  push 6
  push "box"
  FuncCall
  Discard
  push "thumb"
  push int:4
  push "thumb"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push int:4478310
  push int:30
  push int:12
  push int:0
  push int:0
  push "thumb"
  VarRead
  push 6
  push "box"
  FuncCall
  Discard
  push "thumb"
  VarRead
  push "_x"
  push int:250
  MemberWrite
  push "thumbTravel"
  push "viewHeight"
  VarRead
  push int:30
  NumSubtract
  VarWrite
  push "thumb"
  VarRead
  push "_y"
  push int:40
  push int:75
  push "maxScroll"
  VarRead
  NumDivide
  push "thumbTravel"
  VarRead
  NumMultiply
  ValueAdd
  MemberWrite
  push "thumb"
  VarRead
  push "onPress"
  FuncDefine ""
  push int:40
  push "thumbTravel"
  VarRead
  ValueAdd
  push int:250
  push int:40
  push int:250
  push false
  push 5
  push "this"
  VarRead
  push "startDrag"
  MethodCall
  Discard
  end
  MemberWrite
  FuncDefine "follow"
  push "thumb"
  VarRead
  push "_y"
  MemberRead
  push int:40
  NumSubtract
  push "thumbTravel"
  VarRead
  NumDivide
  push "maxScroll"
  VarRead
  NumMultiply
  push 1
  push "Math"
  VarRead
  push "round"
  MethodCall
  push 1
  push "scrollTo"
  FuncCall
  Discard
  end
  push "thumb"
  VarRead
  push "onMouseMove"
  push "follow"
  VarRead
  MemberWrite
  FuncDefine "letGo"
  push 0
  push "this"
  VarRead
  push "stopDrag"
  MethodCall
  Discard
  push 0
  push "follow"
  FuncCall
  Discard
  push "scrolled to "
  push "panel"
  VarRead
  push "scrollRect"
  MemberRead
  push "y"
  MemberRead
  ValueAdd
  push " of "
  ValueAdd
  push "maxScroll"
  VarRead
  ValueAdd
  TraceValue
  end
  push "thumb"
  VarRead
  push "onRelease"
  push "letGo"
  VarRead
  MemberWrite
  push "thumb"
  VarRead
  push "onReleaseOutside"
  push "letGo"
  VarRead
  MemberWrite
end
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
frame
