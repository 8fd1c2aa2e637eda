; A movie with its own right-click menu: a colour swatch whose menu offers the colours it
; can show, keeps only the zoom and quality entries of the player's own menu, and tells
; when the menu opens. An item named like the player's own "Save" is left out by the
; player. The headless run right-clicks, chooses "Green", right-clicks again (the chosen
; colour is greyed now) and chooses "Blue".
movie version=8 rect=0,6000,0,4000 rate=12
background #FFFFFF

shape 1 form=1 bounds=0,4000,0,2000
  fill solid #D03020
  style move=0,0 fill0=1
  edge 4000 0
  edge 0 2000
  edge -4000 0
  edge 0 -2000
end
shape 2 form=1 bounds=0,4000,0,2000
  fill solid #30A040
  style move=0,0 fill0=1
  edge 4000 0
  edge 0 2000
  edge -4000 0
  edge 0 -2000
end
shape 3 form=1 bounds=0,4000,0,2000
  fill solid #3050D0
  style move=0,0 fill0=1
  edge 4000 0
  edge 0 2000
  edge -4000 0
  edge 0 -2000
end
sprite 4 frames=3
  place2 1 id=1
  frame
  place2 1 move id=2
  frame
  place2 1 move id=3
  frame
end
place2 1 id=4 name=swatch translate=1000,1000

script
  ; swatch.stop();
  push 0 "swatch"
  VarRead
  push "stop"
  MethodCall
  Discard
  ; var menu = new ContextMenu(function () { trace("menu opened"); });
  push "menu"
  FuncDefine ""
    push "menu opened"
    TraceValue
  end
  push 1 "ContextMenu"
  FuncConstruct
  VarWrite
  ; menu.hideBuiltInItems(); menu.builtInItems.zoom = menu.builtInItems.quality = true;
  push 0 "menu"
  VarRead
  push "hideBuiltInItems"
  MethodCall
  Discard
  push "menu"
  VarRead
  push "builtInItems"
  MemberRead
  push "zoom" true
  MemberWrite
  push "menu"
  VarRead
  push "builtInItems"
  MemberRead
  push "quality" true
  MemberWrite
  ; menu.customItems.push(new ContextMenuItem("Red", function (owner, item) {
  ;     swatch.gotoAndStop(1); item.enabled = false; trace("chose Red"); }, false));
  push false
  FuncDefine "" "owner" "item"
    push 1 1 "swatch"
    VarRead
    push "gotoAndStop"
    MethodCall
    Discard
    push "item"
    VarRead
    push "enabled" false
    MemberWrite
    push "chose Red"
    TraceValue
  end
  push "Red" 3 "ContextMenuItem"
  FuncConstruct
  push 1 "menu"
  VarRead
  push "customItems"
  MemberRead
  push "push"
  MethodCall
  Discard
  ; menu.customItems.push(new ContextMenuItem("Green", function (owner, item) {
  ;     swatch.gotoAndStop(2); item.enabled = false; trace("chose Green"); }, false));
  push false
  FuncDefine "" "owner" "item"
    push 2 1 "swatch"
    VarRead
    push "gotoAndStop"
    MethodCall
    Discard
    push "item"
    VarRead
    push "enabled" false
    MemberWrite
    push "chose Green"
    TraceValue
  end
  push "Green" 3 "ContextMenuItem"
  FuncConstruct
  push 1 "menu"
  VarRead
  push "customItems"
  MemberRead
  push "push"
  MethodCall
  Discard
  ; menu.customItems.push(new ContextMenuItem("Blue", function (owner, item) {
  ;     swatch.gotoAndStop(3); item.enabled = false; trace("chose Blue"); }, true));
  push true
  FuncDefine "" "owner" "item"
    push 3 1 "swatch"
    VarRead
    push "gotoAndStop"
    MethodCall
    Discard
    push "item"
    VarRead
    push "enabled" false
    MemberWrite
    push "chose Blue"
    TraceValue
  end
  push "Blue" 3 "ContextMenuItem"
  FuncConstruct
  push 1 "menu"
  VarRead
  push "customItems"
  MemberRead
  push "push"
  MethodCall
  Discard
  ; menu.customItems.push(new ContextMenuItem("Save", function (owner, item) {
  ;     swatch.gotoAndStop(1); item.enabled = false; trace("chose Save"); }, false));
  push false
  FuncDefine "" "owner" "item"
    push 1 1 "swatch"
    VarRead
    push "gotoAndStop"
    MethodCall
    Discard
    push "item"
    VarRead
    push "enabled" false
    MemberWrite
    push "chose Save"
    TraceValue
  end
  push "Save" 3 "ContextMenuItem"
  FuncConstruct
  push 1 "menu"
  VarRead
  push "customItems"
  MemberRead
  push "push"
  MethodCall
  Discard
  ; _root.menu = menu;
  push "_root"
  VarRead
  push "menu" "menu"
  VarRead
  MemberWrite
end
frame
