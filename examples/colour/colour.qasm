; A poster laid out with blend modes: a sky of a linear-light gradient over a rotated
; checker tile (a bitmap fill repeated), a sun of a focal gradient screened onto it through
; a blur and turned as a cached picture, a title multiplied onto the tiles with its shadow,
; a caption card faded as one layer (its text fades with it), and a window whose pane is
; cut by an erased hole while an "alpha" spot over it fades out, frame by frame, to nothing
; (the pane then clear there). The blend modes are read back by name, and the colour the
; caption's text gets from its parents is traced.
movie version=8 rect=0,8000,0,6000 rate=12
background #F0EDE6

font 1 chars=" " device
fontinfo 1 "DejaVu Sans" chars=" "
font 2 chars="BLENDSUMRAK "

; the caption (device font) and the title (embedded outlines)
edittext 3 bounds=0,3200,0,600 readonly noselect font=1 height=320 color=#203048FF text="Layers fade as one"
edittext 4 bounds=0,6000,0,1000 readonly noselect font=2 height=800 color=#2A3F7AFF embed text="BLEND MODES"
sprite 5
  place2 1 id=3 name=t
end
sprite 6
  place2 1 id=4 name=t
end
export 5 caption 6 title

script
  ; M = vexil.geom.Matrix; BD = vexil.display.BitmapData; R = vexil.geom.Rectangle; TR = vexil.geom.Transform;
  ; Blur = vexil.filters.BlurFilter;
  ; box = function(c, x, y, w, h) { c.moveTo(x, y); c.lineTo(x + w, y); c.lineTo(x + w, y + h); c.lineTo(x, y + h); c.lineTo(x, y); c.endFill(); };
  ; two = function(a, b) { var l = new Array(); l.push(a); l.push(b); return l; };
  ; three = function(a, b, c) { var l = two(a, b); l.push(c); return l; };
  ; sky = _root.createEmptyMovieClip("sky", 1); m = new M(); m.createGradientBox(400, 300, 1.5708, 0, 0);
  ; sky.beginGradientFill("linear", two(3957180, 16767144), two(100, 100), two(0, 255), m, "pad", "linearRGB");
  ; box(sky, 0, 0, 400, 300);
  ; tile = new BD(8, 8, false, 13154456);
  ; tile.fillRect(new R(0, 0, 4, 4), 10061960); tile.fillRect(new R(4, 4, 4, 4), 10061960);
  ; floor = _root.createEmptyMovieClip("floor", 2); t = new M(); t.scale(3, 3); t.rotate(0.3);
  ; floor.beginBitmapFill(tile, t, true, true); box(floor, 0, 200, 400, 100);
  ; sun = _root.createEmptyMovieClip("sun", 3); g = new M(); g.createGradientBox(120, 120, 0, -60, -60);
  ; sun.beginGradientFill("radial", three(16773280, 16744448, 16711680), three(100, 90, 0), three(0, 120, 255), g, "pad", "RGB", 0.6);
  ; box(sun, -60, -60, 120, 120); sun._x = 320; sun._y = 70;
  ; sun.blendMode = "screen"; sun.cacheAsBitmap = true; sun.filters = two(new Blur(6, 6, 2), new Blur(2, 2, 1));
  ; title = _root.attachMovie("title", "title", 4); title._x = 24; title._y = 206; title.blendMode = "multiply";
  ; shade = _root.attachMovie("title", "shade", 5); shade._x = 28; shade._y = 210; shade.blendMode = "multiply"; shade._alpha = 35;
  ; card = _root.createEmptyMovieClip("card", 6); card.beginFill(16777215); box(card, 0, 0, 180, 60);
  ; card.beginFill(3957180, 60); box(card, 150, -10, 40, 40);
  ; caption = card.attachMovie("caption", "caption", 1); caption._x = 8; caption._y = 20;
  ; card._x = 20; card._y = 40; card.blendMode = "layer"; card._alpha = 60;
  ; pane = _root.createEmptyMovieClip("pane", 7); pane.beginFill(2763354); box(pane, 0, 0, 120, 80);
  ; pane._x = 250; pane._y = 140; pane.blendMode = "layer";
  ; hole = pane.createEmptyMovieClip("hole", 1); hole.beginFill(0); box(hole, 10, 10, 30, 30); hole.blendMode = "erase";
  ; spot = pane.createEmptyMovieClip("spot", 2); spot.beginFill(0); box(spot, 60, 20, 50, 50); spot.blendMode = "alpha";
  ; trace(sun.blendMode + " " + title.blendMode + " " + card.blendMode + " " + hole.blendMode + " " + spot.blendMode);
  ; trace("caption alpha " + new TR(caption).concatenatedColorTransform.alphaMultiplier);
  ; sun.onEnterFrame = function() { this._rotation = this._rotation + 15; };
  push "M"
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Matrix"
  MemberRead
  VarWrite
  push "BD"
  push "vexil"
  VarRead
  push "display"
  MemberRead
  push "BitmapData"
  MemberRead
  VarWrite
  push "R"
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Rectangle"
  MemberRead
  VarWrite
  push "TR"
  push "vexil"
  VarRead
  push "geom"
  MemberRead
  push "Transform"
  MemberRead
  VarWrite
  push "Blur"
  push "vexil"
  VarRead
  push "filters"
  MemberRead
  push "BlurFilter"
  MemberRead
  VarWrite
  push "box"
  FuncDefine "" "c" "x" "y" "w" "h"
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
  VarWrite
  push "two"
  FuncDefine "" "a" "b"
  push "l"
  push 0
  push "Array"
  FuncConstruct
  LocalWrite
  push "a"
  VarRead
  push 1
  push "l"
  VarRead
  push "push"
  MethodCall
  Discard
  push "b"
  VarRead
  push 1
  push "l"
  VarRead
  push "push"
  MethodCall
  Discard
  push "l"
  VarRead
  FuncReturn
  end
  VarWrite
  push "three"
  FuncDefine "" "a" "b" "c"
  push "l"
  push "b"
  VarRead
  push "a"
  VarRead
  push 2
  push "two"
  FuncCall
  LocalWrite
  push "c"
  VarRead
  push 1
  push "l"
  VarRead
  push "push"
  MethodCall
  Discard
  push "l"
  VarRead
  FuncReturn
  end
  VarWrite
  push "sky"
  push 1
  push "sky"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "m"
  push 0
  push "M"
  FuncConstruct
  VarWrite
  push 0
  push 0
  push 1.5708
  push 300
  push 400
  push 5
  push "m"
  VarRead
  push "createGradientBox"
  MethodCall
  Discard
  push "linearRGB"
  push "pad"
  push "m"
  VarRead
  push 255
  push 0
  push 2
  push "two"
  FuncCall
  push 100
  push 100
  push 2
  push "two"
  FuncCall
  push 16767144
  push 3957180
  push 2
  push "two"
  FuncCall
  push "linear"
  push 7
  push "sky"
  VarRead
  push "beginGradientFill"
  MethodCall
  Discard
  push 300
  push 400
  push 0
  push 0
  push "sky"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push "tile"
  push 13154456
  push false
  push 8
  push 8
  push 4
  push "BD"
  FuncConstruct
  VarWrite
  push 10061960
  push 4
  push 4
  push 0
  push 0
  push 4
  push "R"
  FuncConstruct
  push 2
  push "tile"
  VarRead
  push "fillRect"
  MethodCall
  Discard
  push 10061960
  push 4
  push 4
  push 4
  push 4
  push 4
  push "R"
  FuncConstruct
  push 2
  push "tile"
  VarRead
  push "fillRect"
  MethodCall
  Discard
  push "floor"
  push 2
  push "floor"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "t"
  push 0
  push "M"
  FuncConstruct
  VarWrite
  push 3
  push 3
  push 2
  push "t"
  VarRead
  push "scale"
  MethodCall
  Discard
  push 0.3
  push 1
  push "t"
  VarRead
  push "rotate"
  MethodCall
  Discard
  push true
  push true
  push "t"
  VarRead
  push "tile"
  VarRead
  push 4
  push "floor"
  VarRead
  push "beginBitmapFill"
  MethodCall
  Discard
  push 100
  push 400
  push 200
  push 0
  push "floor"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push "sun"
  push 3
  push "sun"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push "g"
  push 0
  push "M"
  FuncConstruct
  VarWrite
  push -60
  push -60
  push 0
  push 120
  push 120
  push 5
  push "g"
  VarRead
  push "createGradientBox"
  MethodCall
  Discard
  push 0.6
  push "RGB"
  push "pad"
  push "g"
  VarRead
  push 255
  push 120
  push 0
  push 3
  push "three"
  FuncCall
  push 0
  push 90
  push 100
  push 3
  push "three"
  FuncCall
  push 16711680
  push 16744448
  push 16773280
  push 3
  push "three"
  FuncCall
  push "radial"
  push 8
  push "sun"
  VarRead
  push "beginGradientFill"
  MethodCall
  Discard
  push 120
  push 120
  push -60
  push -60
  push "sun"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push "sun"
  VarRead
  push "_x"
  push 320
  MemberWrite
  push "sun"
  VarRead
  push "_y"
  push 70
  MemberWrite
  push "sun"
  VarRead
  push "blendMode"
  push "screen"
  MemberWrite
  push "sun"
  VarRead
  push "cacheAsBitmap"
  push true
  MemberWrite
  push "sun"
  VarRead
  push "filters"
  push 1
  push 2
  push 2
  push 3
  push "Blur"
  FuncConstruct
  push 2
  push 6
  push 6
  push 3
  push "Blur"
  FuncConstruct
  push 2
  push "two"
  FuncCall
  MemberWrite
  push "title"
  push 4
  push "title"
  push "title"
  push 3
  push "_root"
  VarRead
  push "attachMovie"
  MethodCall
  VarWrite
  push "title"
  VarRead
  push "_x"
  push 24
  MemberWrite
  push "title"
  VarRead
  push "_y"
  push 206
  MemberWrite
  push "title"
  VarRead
  push "blendMode"
  push "multiply"
  MemberWrite
  push "shade"
  push 5
  push "shade"
  push "title"
  push 3
  push "_root"
  VarRead
  push "attachMovie"
  MethodCall
  VarWrite
  push "shade"
  VarRead
  push "_x"
  push 28
  MemberWrite
  push "shade"
  VarRead
  push "_y"
  push 210
  MemberWrite
  push "shade"
  VarRead
  push "blendMode"
  push "multiply"
  MemberWrite
  push "shade"
  VarRead
  push "_alpha"
  push 35
  MemberWrite
  push "card"
  push 6
  push "card"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push 16777215
  push 1
  push "card"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 60
  push 180
  push 0
  push 0
  push "card"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push 60
  push 3957180
  push 2
  push "card"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 40
  push 40
  push -10
  push 150
  push "card"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push "caption"
  push 1
  push "caption"
  push "caption"
  push 3
  push "card"
  VarRead
  push "attachMovie"
  MethodCall
  VarWrite
  push "caption"
  VarRead
  push "_x"
  push 8
  MemberWrite
  push "caption"
  VarRead
  push "_y"
  push 20
  MemberWrite
  push "card"
  VarRead
  push "_x"
  push 20
  MemberWrite
  push "card"
  VarRead
  push "_y"
  push 40
  MemberWrite
  push "card"
  VarRead
  push "blendMode"
  push "layer"
  MemberWrite
  push "card"
  VarRead
  push "_alpha"
  push 60
  MemberWrite
  push "pane"
  push 7
  push "pane"
  push 2
  push "_root"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push 2763354
  push 1
  push "pane"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 80
  push 120
  push 0
  push 0
  push "pane"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push "pane"
  VarRead
  push "_x"
  push 250
  MemberWrite
  push "pane"
  VarRead
  push "_y"
  push 140
  MemberWrite
  push "pane"
  VarRead
  push "blendMode"
  push "layer"
  MemberWrite
  push "hole"
  push 1
  push "hole"
  push 2
  push "pane"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push 0
  push 1
  push "hole"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 30
  push 30
  push 10
  push 10
  push "hole"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push "hole"
  VarRead
  push "blendMode"
  push "erase"
  MemberWrite
  push "spot"
  push 2
  push "spot"
  push 2
  push "pane"
  VarRead
  push "createEmptyMovieClip"
  MethodCall
  VarWrite
  push 0
  push 1
  push "spot"
  VarRead
  push "beginFill"
  MethodCall
  Discard
  push 50
  push 50
  push 20
  push 60
  push "spot"
  VarRead
  push 5
  push "box"
  FuncCall
  Discard
  push "spot"
  VarRead
  push "blendMode"
  push "alpha"
  MemberWrite
  push "sun"
  VarRead
  push "blendMode"
  MemberRead
  push " "
  ValueAdd
  push "title"
  VarRead
  push "blendMode"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "card"
  VarRead
  push "blendMode"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "hole"
  VarRead
  push "blendMode"
  MemberRead
  ValueAdd
  push " "
  ValueAdd
  push "spot"
  VarRead
  push "blendMode"
  MemberRead
  ValueAdd
  TraceValue
  push "caption alpha "
  push "caption"
  VarRead
  push 1
  push "TR"
  FuncConstruct
  push "concatenatedColorTransform"
  MemberRead
  push "alphaMultiplier"
  MemberRead
  ValueAdd
  TraceValue
  push "sun"
  VarRead
  push "onEnterFrame"
  FuncDefine ""
  push "this"
  VarRead
  push "_rotation"
  push "this"
  VarRead
  push "_rotation"
  MemberRead
  push 15
  ValueAdd
  MemberWrite
  end
  MemberWrite
end
frame
script
  ; spot._alpha = 75;
  push "spot"
  VarRead
  push "_alpha"
  push 75
  MemberWrite
end
frame
script
  ; spot._alpha = 50;
  push "spot"
  VarRead
  push "_alpha"
  push 50
  MemberWrite
end
frame
script
  ; spot._alpha = 25;
  push "spot"
  VarRead
  push "_alpha"
  push 25
  MemberWrite
end
frame
script
  ; spot._alpha = 0; trace("spot alpha " + spot._alpha + ", sun turned " + sun._rotation);
  push "spot"
  VarRead
  push "_alpha"
  push 0
  MemberWrite
  push "spot alpha "
  push "spot"
  VarRead
  push "_alpha"
  MemberRead
  ValueAdd
  push ", sun turned "
  ValueAdd
  push "sun"
  VarRead
  push "_rotation"
  MemberRead
  ValueAdd
  TraceValue
  ClipStop
end
frame
