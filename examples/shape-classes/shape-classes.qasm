; Classes as a compiler writes them: an interface (Drawable), a base class (Shape) and two
; subclasses (Square, Disc) that extend it and implement the interface. Each shape draws
; itself into a clip of its own through a method call, is placed by the base class, and
; is asked whether it is Drawable or a Square. A caption field is widened by _width, and a
; matrix is moved with translate.
movie version=7 rect=0,8000,0,6000 rate=12
background #F4F0E6
script
  ; interface Drawable {}
  push "_global"
  VarRead
  push "Drawable"
  FuncDefine ""
  end
  MemberWrite
  ; class Shape { function Shape(x, y) { this.x = x; this.y = y; } function place(c) {...} }
  push "_global"
  VarRead
  push "Shape"
  FuncDefine "" "x" "y"
    push "this"
    VarRead
    push "x" "x"
    VarRead
    MemberWrite
    push "this"
    VarRead
    push "y" "y"
    VarRead
    MemberWrite
  end
  MemberWrite
  push "_global"
  VarRead
  push "Shape"
  MemberRead
  push "prototype"
  MemberRead
  push "place"
  FuncDefine "" "c"
    push "c"
    VarRead
    push "_x" "this"
    VarRead
    push "x"
    MemberRead
    MemberWrite
    push "c"
    VarRead
    push "_y" "this"
    VarRead
    push "y"
    MemberRead
    MemberWrite
  end
  MemberWrite
  ; class Square extends Shape implements Drawable
  push "_global"
  VarRead
  push "Square"
  FuncDefine "" "x" "y" "size"
    push "y"
    VarRead
    push "x"
    VarRead
    push 2 "super"
    VarRead
    push undefined
    MethodCall
    Discard
    push "this"
    VarRead
    push "size" "size"
    VarRead
    MemberWrite
  end
  MemberWrite
  push "_global"
  VarRead
  push "Square"
  MemberRead
  push "_global"
  VarRead
  push "Shape"
  MemberRead
  Inherit
  push "_global"
  VarRead
  push "Drawable"
  MemberRead
  push 1 "_global"
  VarRead
  push "Square"
  MemberRead
  DeclareImplements
  push "_global"
  VarRead
  push "Square"
  MemberRead
  push "prototype"
  MemberRead
  push "draw"
  FuncDefine "" "c"
    push 100 12607552 2 "c"
    VarRead
    push "beginFill"
    MethodCall
    Discard
    push 0 0 2 "c"
    VarRead
    push "moveTo"
    MethodCall
    Discard
    push 0 "this"
    VarRead
    push "size"
    MemberRead
    push 2 "c"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push "this"
    VarRead
    push "size"
    MemberRead
    push "this"
    VarRead
    push "size"
    MemberRead
    push 2 "c"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push "this"
    VarRead
    push "size"
    MemberRead
    push 0 2 "c"
    VarRead
    push "lineTo"
    MethodCall
    Discard
    push 0 "c"
    VarRead
    push "endFill"
    MethodCall
    Discard
  end
  MemberWrite
  ; class Disc extends Shape implements Drawable (four curves round its centre)
  push "_global"
  VarRead
  push "Disc"
  FuncDefine "" "x" "y" "r"
    push "y"
    VarRead
    push "x"
    VarRead
    push 2 "super"
    VarRead
    push undefined
    MethodCall
    Discard
    push "this"
    VarRead
    push "r" "r"
    VarRead
    MemberWrite
  end
  MemberWrite
  push "_global"
  VarRead
  push "Disc"
  MemberRead
  push "_global"
  VarRead
  push "Shape"
  MemberRead
  Inherit
  push "_global"
  VarRead
  push "Drawable"
  MemberRead
  push 1 "_global"
  VarRead
  push "Disc"
  MemberRead
  DeclareImplements
  push "_global"
  VarRead
  push "Disc"
  MemberRead
  push "prototype"
  MemberRead
  push "draw"
  FuncDefine "" "c"
    push "r" "this"
    VarRead
    push "r"
    MemberRead
    LocalWrite
    push 100 4227264 2 "c"
    VarRead
    push "beginFill"
    MethodCall
    Discard
    push 0 "r"
    VarRead
    push 2 "c"
    VarRead
    push "moveTo"
    MethodCall
    Discard
    push "r"
    VarRead
    push 0 "r"
    VarRead
    push "r"
    VarRead
    push 4 "c"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push 0 "r"
    VarRead
    push -1
    NumMultiply
    push "r"
    VarRead
    push "r"
    VarRead
    push -1
    NumMultiply
    push 4 "c"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push "r"
    VarRead
    push -1
    NumMultiply
    push 0 "r"
    VarRead
    push -1
    NumMultiply
    push "r"
    VarRead
    push -1
    NumMultiply
    push 4 "c"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push 0 "r"
    VarRead
    push "r"
    VarRead
    push -1
    NumMultiply
    push "r"
    VarRead
    push 4 "c"
    VarRead
    push "curveTo"
    MethodCall
    Discard
    push 0 "c"
    VarRead
    push "endFill"
    MethodCall
    Discard
  end
  MemberWrite
  ; var shapes = [new Square(60, 60, 80), new Disc(260, 120, 50), new Square(340, 60, 40)];
  push "shapes" 40 60 340 3 "Square"
  FuncConstruct
  push 50 120 260 3 "Disc"
  FuncConstruct
  push 80 60 60 3 "Square"
  FuncConstruct
  push 3
  ArrayBuild
  VarWrite
  push "i" 0
  VarWrite
next:
  push "i"
  VarRead
  push "shapes"
  VarRead
  push "length"
  MemberRead
  ValueLess
  BoolNot
  BranchIf done
  push "s" "shapes"
  VarRead
  push "i"
  VarRead
  MemberRead
  VarWrite
  push "c" "i"
  VarRead
  push 1
  ValueAdd
  push "shape" "i"
  VarRead
  ValueAdd
  push 2 "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "c"
  VarRead
  push 1 "s"
  VarRead
  push "draw"
  MethodCall
  Discard
  push "c"
  VarRead
  push 1 "s"
  VarRead
  push "place"
  MethodCall
  Discard
  push "c"
  VarRead
  push "_name"
  MemberRead
  push ": drawable "
  ValueAdd
  push "s"
  VarRead
  push "Drawable"
  VarRead
  IsInstance
  ValueAdd
  push ", square "
  ValueAdd
  push "Square"
  VarRead
  push "s"
  VarRead
  CastValue
  push null
  StrictEqual
  BoolNot
  ValueAdd
  push ", x "
  ValueAdd
  push "c"
  VarRead
  push "_x"
  MemberRead
  ValueAdd
  TraceValue
  push "i" "i"
  VarRead
  Inc
  VarWrite
  Branch next
done:
  ; a caption under the shapes, widened to fit
  push 20 100 200 40 10 "caption" 6 "_root"
  VarRead
  push "createTextField"
  MethodCall
  Discard
  push "caption"
  VarRead
  push "text" "Two squares and a disc"
  MemberWrite
  push "caption"
  VarRead
  push "_width" 180
  MemberWrite
  push "caption _x " "caption"
  VarRead
  push "_x"
  MemberRead
  ValueAdd
  push ", _width "
  ValueAdd
  push "caption"
  VarRead
  push "_width"
  MemberRead
  ValueAdd
  TraceValue
  ; a matrix moved by translate
  push "m" 0 "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Matrix"
  MethodConstruct
  VarWrite
  push 20 10 2 "m"
  VarRead
  push "translate"
  MethodCall
  Discard
  push "m"
  VarRead
  TraceValue
  ClipStop
end
frame
